#pragma once

#include <QString>

// The message box that says why a help page could not be shown.
namespace HelpMessage {

// Makes FS_ShowHelp tell the user through show().
void install();
// A warning box with message (which names the page's file) over the active window; its text
// can be selected and copied. Returns when the box has closed.
void show(const QString& message);

} // namespace HelpMessage
