#pragma once

#include <QString>

#include <functional>

namespace gBrindlewickGlobals {

// The shared help-page name; this program never sets it.
extern QString myurl;

// Opens a page of the help folder with the desktop's viewer (xdg-open); an empty name opens
// the index page. When the page is missing, or the viewer cannot be started or fails within
// 5 s, the user is told (setHelpFailureWindow) and the diagnostic log says so too; the
// viewer's outcome arrives from the event loop.
void FS_ShowHelp(const QString& page);

// What tells the user that a help page could not be shown: message says why and names the
// page's file, path is that file. The windows of the program plug in here; the core has no
// widgets of its own. Without one, the message goes to the log only.
void setHelpFailureWindow(std::function<void(const QString& message, const QString& path)> show);

} // namespace gBrindlewickGlobals
