#pragma once

#include <QString>

namespace gBrindlewickGlobals {

// Copies source (a file, or a folder with everything in it) into the existing folder
// destination under its own name; a folder copy goes into a folder of that name that is
// already there. Links are copied as links; a file of the same name is replaced only once its
// copy is whole (a copy that fails leaves it as it was).
void FS_CopyFolder(const QString& source, const QString& destination);

// Makes the running program one of the entries the desktop starts at the user's login, in
// place of every earlier entry whose Exec starts it; entries of other programs stay, even
// when they mention its name.
void FS_MakeLoginItem();

// Moves item into the user's Trash under newName (followed by "-2", "-3" ... when that name is
// taken there); false when it could not be moved.
bool FS_MoveToTrash(const QString& item, const QString& newName);

} // namespace gBrindlewickGlobals
