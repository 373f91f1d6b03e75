#pragma once

#include <QString>

namespace gBrindlewickGlobals {

// The shared help-page name; this program never sets it.
extern QString myurl;

// Opens a page of the help folder with the desktop's viewer; an empty name opens the
// index page. A missing folder or page opens nothing.
void FS_ShowHelp(const QString& page);

} // namespace gBrindlewickGlobals
