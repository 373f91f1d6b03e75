#pragma once

#include <QString>

namespace gBrindlewickGlobals {

// Appends "date time - message" to the diagnostic log, when the user has switched it on.
void Application_Log(const QString& message);

// Opens the log file for appending and makes it the log of the run; false (and no log)
// when it cannot be opened.
bool OpenLogFile(const QString& path);
void CloseLogFile();
bool LogIsOpen();

} // namespace gBrindlewickGlobals
