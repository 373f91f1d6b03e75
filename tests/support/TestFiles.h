#pragma once

#include <QByteArray>
#include <QString>

// Small file helpers that the tests share.
namespace TestFiles {

// Writes bytes to path, making its folder first; false when any of it fails.
bool writeFile(const QString& path, const QByteArray& bytes);
// The bytes of path, or empty when it cannot be read.
QByteArray readFile(const QString& path);

} // namespace TestFiles
