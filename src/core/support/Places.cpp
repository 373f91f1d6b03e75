#include "Places.h"

#include "core/admin/InstallerPlatform.h"
#include "core/base/ErrorConvention.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/utsname.h>

namespace Places {

QString preferencesFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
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

QString g_systemRoot;

QString kernelRelease()
{
    struct utsname name = {};
    return ::uname(&name) == 0 ? QString::fromLocal8Bit(name.release) : QString();
}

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

QString systemFolder(const char* pattern)
{
    return g_systemRoot.isEmpty()
        ? resolve(pattern)
        : QDir::cleanPath(g_systemRoot + QLatin1Char('/') + resolve(pattern));
}

} // namespace

QString userSupportFolder()
{
    return resolve(InstallerPlatform::current().userSupportFolder);
}

QString makerFolder()
{
    return userSupportFolder() + QLatin1Char('/')
        + QString::fromUtf8(InstallerPlatform::current().makerFolderName);
}

QString systemSupportFolder()
{
    return systemFolder(InstallerPlatform::current().systemSupportFolder);
}

QString extensionsFolder()
{
    return systemFolder(InstallerPlatform::current().extensionsFolder);
}

QString trashFolder()
{
    return resolve(InstallerPlatform::current().trashFolder);
}

QString autostartFolder()
{
    return preferencesFolder() + QStringLiteral("/autostart");
}

void setSystemRoot(const QString& root)
{
    g_systemRoot = root;
}

} // namespace Places

namespace gBrindlewickGlobals {

QString FS_GetResourcesFolder()
{
    return GuardedValue(CatchWay::Report, "BWKG/M/FS_GetRF", QString(), [] {
        const QString executable = QCoreApplication::applicationFilePath();
        if (executable.isEmpty())
            throw std::runtime_error("no executable path");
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
        bool needsQuotes = item.isEmpty();
        for (const QChar c : item)
            needsQuotes = needsQuotes || !plain.contains(c);
        if (!needsQuotes) {
            QString escaped = item;
            return escaped.replace(QStringLiteral(" "), QStringLiteral("\\ "));
        }
        QString quoted = item;
        quoted.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
        return QStringLiteral("'") + quoted + QStringLiteral("'");
    });
}

} // namespace gBrindlewickGlobals
