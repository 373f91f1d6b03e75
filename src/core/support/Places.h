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
// The main window's remembered layout, a settings file of its own beside the preferences:
// ~/.config/Hopscope/window.ini.
QString windowLayoutFile();

// The installer's folders.
// The user's support folder: ~/.local/share.
QString userSupportFolder();
// The maker folder in it, where the support items are kept: ~/.local/share/Brindlewick.
QString makerFolder();
// Where the command-line tools are installed: /usr/local/lib/Brindlewick.
QString systemSupportFolder();
// Where the kernel extensions are installed: /lib/modules/<release>/extra.
QString extensionsFolder();
// The user's Trash: ~/.local/share/Trash/files.
QString trashFolder();
// Whether the Trash keeps an info file for each item, in "../info" beside trashFolder (as a
// freedesktop.org trash does).
bool trashKeepsInfoFiles();
// The entries the desktop starts at login: ~/.config/autostart.
QString autostartFolder();
// The program's modules (the desktop application and the parts with libraries of their own):
// lib/hopscope under the folder two levels above the executable, as installed and as built.
// Known before the application object is made.
QString moduleFolder();
// Puts the system folders under root (empty: the real ones), so that a test installs into a
// folder of its own.
void setSystemRoot(const QString& root);

} // namespace Places

namespace gBrindlewickGlobals {

// share/hopscope under the folder two levels above the executable; it may not exist.
QString FS_GetResourcesFolder();
// The path of item as one word of a shell command.
QString Stream_MacToUnixPath(const QString& item);

} // namespace gBrindlewickGlobals
