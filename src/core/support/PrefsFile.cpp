#include "PrefsFile.h"

#include "HopscopeConfig.h"

#include "core/base/ErrorConvention.h"
#include "core/support/AppSettings.h"
#include "core/base/Log.h"
#include "core/support/PasswordStore.h"
#include "core/support/Places.h"
#include "core/support/PrefsCipher.h"
#include "core/support/PrefsCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

static_assert(sizeof(HOPSCOPE_PREFS_MASTER_KEY) == 16 + 1, "the master key has 16 characters");

namespace gBrindlewickGlobals {

const QByteArray kPrefsMasterKey = QByteArrayLiteral(HOPSCOPE_PREFS_MASTER_KEY);
const QString kNoPassword = QStringLiteral(HOPSCOPE_NO_PASSWORD);

QString geMailAddress;
QString gRootPass;

namespace {

constexpr qsizetype kFileKeyLength = 16;
// Far beyond any real file; a larger one is not read at all.
constexpr qint64 kLargestFile = 16 * 1024 * 1024;

// False when path is no regular file (a folder, a pipe), is too large or cannot be opened.
bool readWholeFile(const QString& path, QByteArray& contents)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kLargestFile)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    contents = file.read(std::min(file.size(), kLargestFile));
    return true;
}

} // namespace

QString Global_GetPrefsFile()
{
    return GuardedValue(CatchWay::Report, "BWKG/M/GPF", QString(), [] {
        const QString folder = Places::preferencesFolder();
        if (folder.isEmpty())
            return QString();
        return QDir(folder).filePath(QStringLiteral("Hopscope Prefs"));
    });
}

void Global_DefaultPrefs()
{
    Guarded(CatchWay::Report, "G/M/DP", [] {
        geMailAddress.clear();
        gRootPass = kNoPassword;
        Globals::Application_DefaultPrefs();
    });
}

void Global_WritePrefs()
{
    Guarded(CatchWay::Report, "G/M/WP", [] {
        const QString path = Global_GetPrefsFile();
        if (path.isEmpty())
            return;
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QByteArray fileKey = makeFileKey();
        const QByteArray body = Prefs_MakeLine(QStringLiteral("geMailAddress"), geMailAddress)
            + Prefs_MakeLine(QStringLiteral("gRootPass"), kNoPassword)
            + Globals::Application_WritePrefs();

        // A new file renamed over the old one: a write that fails half-way leaves the old file.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        // Before the first byte, and whatever mode an older file had.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QByteArray bytes
            = BrindlewickCypherEncode(fileKey, kPrefsMasterKey, CypherLayer::FileKey)
            + BrindlewickCypherEncode(body, fileKey, CypherLayer::Body);
        // A short write (a full disk, a size limit) sets no error of its own: without this
        // check the cut file would be committed.
        if (file.write(bytes) != bytes.size())
            file.cancelWriting();
        if (!file.commit())
            Application_Log(QStringLiteral("Preferences not saved: ") + file.errorString());
    });
}

void Global_CheckPrefs()
{
    Guarded(CatchWay::Report, "G/M/CP", [] {
        QString path = Global_GetPrefsFile();
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            Global_DefaultPrefs();
            Global_WritePrefs();
            path = Global_GetPrefsFile();
        }
        QByteArray contents;
        if (!readWholeFile(path, contents))
            return;
        const QByteArray fileKey = BrindlewickCypherDecode(
            contents.left(kFileKeyLength), kPrefsMasterKey, CypherLayer::FileKey);
        const QByteArray body
            = BrindlewickCypherDecode(contents.mid(kFileKeyLength), fileKey, CypherLayer::Body);

        QString storedPassword;
        const bool intact = walkPrefsBody(body, [&](const QString& key, const QString& value) {
            if (key.compare(QLatin1String("geMailAddress"), Qt::CaseInsensitive) == 0) {
                geMailAddress = value;
            } else if (key.compare(QLatin1String("gRootPass"), Qt::CaseInsensitive) == 0) {
                gRootPass = value;
                storedPassword = value;
            } else {
                Globals::Application_CheckPrefs(key, value);
            }
        });
        if (!intact)
            Application_Log(QStringLiteral("Preferences damaged: the records after the damage "
                                           "are ignored"));

        // The keyring is not asked here: only sudo's prompt asks it (PasswordStore::loadOnce).
        if (!storedPassword.isEmpty() && storedPassword != kNoPassword) {
            // A file from before the keyring kept the password itself: it moves to the keyring
            // (or stays in memory for this run), and the file is rewritten with the marker.
            PasswordStore::instance().save(storedPassword);
            Global_WritePrefs();
        }
    });
}

} // namespace gBrindlewickGlobals
