#pragma once

// Shared by the tests of the preferences file: files built from bodies, bodies read back
// from files, and a run with no keyring to reach.

#include "support/PrefsCipher.h"
#include "support/PrefsFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace PrefsTest {

// A fixed file key, as the writer would make one.
inline QByteArray fixedFileKey()
{
    return QByteArrayLiteral("@ABCDEFGHIJKLMNO");
}

inline QByteArray encipherFile(const QByteArray& body, const QByteArray& fileKey = fixedFileKey())
{
    using namespace gBrindlewickGlobals;
    return BrindlewickCypherEncode(fileKey, kPrefsMasterKey, CypherLayer::FileKey)
        + BrindlewickCypherEncode(body, fileKey, CypherLayer::Body);
}

inline QByteArray decipherBody(const QByteArray& file)
{
    using namespace gBrindlewickGlobals;
    const QByteArray fileKey
        = BrindlewickCypherDecode(file.left(16), kPrefsMasterKey, CypherLayer::FileKey);
    return BrindlewickCypherDecode(file.mid(16), fileKey, CypherLayer::Body);
}

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

// Keeps the run away from any session bus of the user, so that the keyring cannot be reached.
inline void leaveNoKeyringToReach()
{
    static QTemporaryDir runtime;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
}

} // namespace PrefsTest
