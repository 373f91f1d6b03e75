#include "PrefsFile.h"

#include "HopscopeConfig.h"

#include "core/base/ErrorConvention.h"
#include "core/base/Log.h"
#include "core/prefs/PasswordStore.h"
#include "core/prefs/PrefsCipher.h"
#include "core/prefs/PrefsWriter.h"
#include "core/support/AppSettings.h"
#include "core/support/Places.h"
#include "core/support/PrefsCodec.h"

#include <QDir>
#include <QFileInfo>

namespace gBrindlewickGlobals {

QString geMailAddress;

namespace {

bool g_prefsRead = false;

constexpr qsizetype kFileKeyLength = 16;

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

        // A new file renamed over the old one once every byte is on the disk: a write that
        // fails leaves the old file as it was.
        replacePrefsFile(path,
            BrindlewickCypherEncode(fileKey, kPrefsMasterKey, CypherLayer::FileKey)
                + BrindlewickCypherEncode(body, fileKey, CypherLayer::Body));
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
        // A file that cannot be read, or is no preferences file, leaves every setting as it is.
        const Expected<QByteArray> read = readPrefsBytes(path);
        if (!read)
            return;
        const QByteArray& contents = read.value();
        if (!readsAsPrefsFile(contents)) {
            if (!contents.isEmpty())
                Application_Log(QStringLiteral("Preferences: \"%1\" holds no preferences; "
                                               "the settings are left as they are")
                                    .arg(path));
            return;
        }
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
    g_prefsRead = true;
}

bool Global_PrefsWereRead()
{
    return g_prefsRead;
}

} // namespace gBrindlewickGlobals
