#pragma once

#include <QString>

// Every folder the program uses, by its role; nothing else builds folder paths.
namespace Places {

// The folder of the preferences file ($XDG_CONFIG_HOME, ~/.config).
QString preferencesFolder();
// The user's home folder.
QString homeFolder();
// The application's own data folder (stockmap.jpg, livemap.jpg): ~/.local/share/Hopscope.
QString applicationFolder();

} // namespace Places

namespace gBrindlewickGlobals {

// share/hopscope under the folder two levels above the executable; it may not exist.
QString FS_GetResourcesFolder();
// The path of item as one word of a shell command.
QString Stream_MacToUnixPath(const QString& item);

} // namespace gBrindlewickGlobals
