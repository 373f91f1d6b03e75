#include "Places.h"

#include "core/base/ErrorConvention.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/utsname.h>
#include <unistd.h>

namespace Places {

QString preferencesFolder()
{
    // The generic location has no application name in it, so the path does not depend on the names
    // set in QCoreApplication.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString windowLayoutFile()
{
    return preferencesFolder() + QStringLiteral("/Hopscope/window.ini");
}

QString homeFolder()
{
    return QDir::homePath();
}

QString applicationFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Hopscope");
}

namespace {

// Where the installer's folders lie. The patterns may name ${HOME}, ${DATA} (the per-user data
// folder), ${PREFS} (the preferences folder) and ${KERNEL} (the release of the running kernel).
struct InstallerFolders {
    const char* userSupportFolder;
    const char* makerFolderName;
    const char* systemSupportFolder;
    const char* extensionsFolder;
    const char* trashFolder;
    // A freedesktop.org trash keeps an info file for each item in "../info".
    bool trashInfoFiles;
};

#ifdef Q_OS_MACOS
// The ".." is removed when the path is cleaned: with preferences in ~/Library/Preferences, the
// first pattern becomes ~/Library/Application Support.
constexpr InstallerFolders kInstallerFolders = {
    "${PREFS}/../Application Support",
    "Brindlewick",
    "/Library/Application Support/Brindlewick",
    "/System/Library/Extensions",
    "${HOME}/.Trash",
    false,
};
#else
// Tools under /usr/local/lib, kernel modules beside the running kernel's own, the
// freedesktop.org trash.
constexpr InstallerFolders kInstallerFolders = {
    "${DATA}",
    "Brindlewick",
    "/usr/local/lib/Brindlewick",
    "/lib/modules/${KERNEL}/extra",
    "${DATA}/Trash/files",
    true,
};
#endif

QString g_systemRoot;

QString kernelRelease()
{
    struct utsname name = {};
    return ::uname(&name) == 0 ? QString::fromLocal8Bit(name.release) : QString();
}

// The cleaning at the end works on the text alone, so the folders need not exist. It also closes
// gaps: if the kernel release is empty, "/lib/modules//extra" becomes "/lib/modules/extra".
QString resolve(const char* pattern)
{
    QString path = QString::fromUtf8(pattern);
    path.replace(QStringLiteral("${HOME}"), homeFolder());
    path.replace(QStringLiteral("${DATA}"),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    path.replace(QStringLiteral("${PREFS}"), preferencesFolder());
    path.replace(QStringLiteral("${KERNEL}"), kernelRelease());
    return QDir::cleanPath(path);
}

// The resolved pattern is absolute, so the join doubles the slash and cleanPath mends it: root
// "/tmp/t" gives "/tmp/t/usr/local/lib/Brindlewick".
QString systemFolder(const char* pattern)
{
    return g_systemRoot.isEmpty()
        ? resolve(pattern)
        : QDir::cleanPath(g_systemRoot + QLatin1Char('/') + resolve(pattern));
}

} // namespace

QString userSupportFolder()
{
    return resolve(kInstallerFolders.userSupportFolder);
}

QString makerFolder()
{
    return userSupportFolder() + QLatin1Char('/')
        + QString::fromUtf8(kInstallerFolders.makerFolderName);
}

QString systemSupportFolder()
{
    return systemFolder(kInstallerFolders.systemSupportFolder);
}

QString extensionsFolder()
{
    return systemFolder(kInstallerFolders.extensionsFolder);
}

QString trashFolder()
{
    return resolve(kInstallerFolders.trashFolder);
}

bool trashKeepsInfoFiles()
{
    return kInstallerFolders.trashInfoFiles;
}

QString autostartFolder()
{
    return preferencesFolder() + QStringLiteral("/autostart");
}

// Counts from the next call on; paths handed out earlier keep the old root. The user's folders,
// the Trash and the autostart folder among them, do not follow it.
void setSystemRoot(const QString& root)
{
    g_systemRoot = root;
}

QString moduleFolder()
{
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    QDir prefix = QFileInfo(QString::fromLocal8Bit(path, length)).dir();
    prefix.cdUp();
    return QDir::cleanPath(prefix.absolutePath() + QStringLiteral("/lib/hopscope"));
}

} // namespace Places

namespace gBrindlewickGlobals {

QString FS_GetResourcesFolder()
{
    return GuardedValue(CatchWay::Report, "BWKG/M/FS_GetRF", QString(), [] {
        const QString executable = QCoreApplication::applicationFilePath();
        if (executable.isEmpty())
            throw std::runtime_error("no executable path");
        // For /opt/app/bin/hopscope this is /opt/app/bin; cdUp makes it /opt/app, and the result
        // is /opt/app/share/hopscope.
        QDir prefix = QFileInfo(executable).dir();
        prefix.cdUp();
        return QDir::cleanPath(prefix.absolutePath() + QStringLiteral("/share/hopscope"));
    });
}

QString Stream_MacToUnixPath(const QString& item)
{
    return GuardedValue(CatchWay::Ignore, "", QString(), [&] {
        // A plain path stays as it is, with blanks escaped; any other character that a shell
        // would read makes the whole path one single-quoted word.
        static const QString plain = QStringLiteral(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@% ");
        // An empty path must become '' or the shell would see no word at all.
        bool needsQuotes = item.isEmpty();
        for (const QChar c : item)
            needsQuotes = needsQuotes || !plain.contains(c);
        if (!needsQuotes) {
            QString escaped = item;
            return escaped.replace(QStringLiteral(" "), QStringLiteral("\\ "));
        }
        QString quoted = item;
        // A single quote cannot stand inside single quotes, so each one closes the word, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        quoted.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
        return QStringLiteral("'") + quoted + QStringLiteral("'");
    });
}

} // namespace gBrindlewickGlobals
