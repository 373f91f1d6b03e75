#pragma once

#include "core/base/Expected.h"

#include <QString>
#include <QStringList>

#include <functional>

// The files of an npm tarball (a gzip'd tar with everything under package/), read by
// Hopscope itself rather than by tar: only regular files come out, each of mode 0644, and
// nothing the package says about owners, modes, links or devices is ever made.
namespace PackageTarball {

inline constexpr qint64 kFileLimit = qint64(512) << 20; // one file, unpacked
inline constexpr qint64 kPackageLimit = qint64(1) << 30; // the whole package, unpacked

// Writes the named files of tarball (names under package/) into folder/package/. Refused,
// with the reason, when one of them is missing, twice there or not a regular file, when a
// file or the package unpacks beyond its limit, or when the disk has no room for a file;
// poll is called between pieces and may throw to stop the unpacking.
Expected<void> unpack(const QString& tarball, const QStringList& files, const QString& folder,
    const std::function<void()>& poll);

} // namespace PackageTarball
