#pragma once

#include "core/base/Expected.h"

#include <QByteArray>
#include <QString>

// Puts a new preferences file in place of the old one without ever losing it: every byte is
// written and synced to the disk before the new file is renamed over the old. What stands at
// the path and is no preferences file of ours (a pipe, a device, a folder, a link to someone
// else's file) is moved aside, never written through or replaced.
namespace gBrindlewickGlobals {

// Larger than any preferences file; a larger file is not read at all.
constexpr qint64 kLargestPrefsFile = 16 * 1024 * 1024;

// True when contents are laid out as a preferences file: its first 16 bytes decipher to a
// file key of the writer's alphabet.
bool readsAsPrefsFile(const QByteArray& contents);

// Reads the regular file at path, following links; a failure when it is no regular file (a
// folder, a pipe), is larger than kLargestPrefsFile or cannot be read.
Expected<QByteArray> readPrefsBytes(const QString& path);

// Replaces the preferences file at path with bytes. A link to a preferences file is written
// through (the file it points to is replaced); anything else that is not a regular file is
// first renamed to "<name>.foreign" (or "<name>.foreign.N" when that is taken). False when
// nothing was written; the old file, or what stood there, is then as it was. Each step
// that is not the usual one, and every failure, is said in the diagnostic log.
bool replacePrefsFile(const QString& path, const QByteArray& bytes);

} // namespace gBrindlewickGlobals
