#include "SupportInstaller.h"

#include "core/admin/AdminGlobals.h"
#include "core/admin/FileSystem.h"
#include "core/admin/InstallerPlatform.h"
#include "core/support/Places.h"
#include "core/trace/Shell.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>
#include <filesystem>
#include <stdexcept>

using namespace gBrindlewickGlobals;

namespace {

bool present(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

void removeItem(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Nobody but the owner may change a copy that root is about to install.
void protect(const QString& path)
{
    const auto strip = [](const QString& item) {
        const QFileInfo info(item);
        if (info.isSymLink())
            return;
        QFile::setPermissions(
            item, info.permissions() & ~(QFileDevice::WriteGroup | QFileDevice::WriteOther));
    };
    strip(path);
    if (!QFileInfo(path).isDir() || QFileInfo(path).isSymLink())
        return;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        strip(it.next());
}

QString executableOf(qint64 pid)
{
    std::error_code error;
    const auto target
        = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? QString() : QFile::decodeName(QByteArray::fromStdString(target.string()));
}

bool runs(qint64 pid, const QString& canonical)
{
    if (canonical.isEmpty())
        return false;
    QString executable = executableOf(pid);
    // The file may have been replaced while the process runs.
    if (executable.endsWith(QLatin1String(" (deleted)")))
        executable.chop(10);
    return executable == canonical || executable.startsWith(canonical + QLatin1Char('/'));
}

// The process numbers at the start of the lines of a process list.
QList<qint64> leadingNumbers(const QByteArray& listing)
{
    QList<qint64> numbers;
    for (const QByteArray& line : listing.split('\n')) {
        const QByteArray field = line.trimmed().split(' ').value(0);
        bool ok = false;
        const qint64 pid = field.toLongLong(&ok);
        if (ok && pid > 0)
            numbers.append(pid);
    }
    return numbers;
}

InstallerCommands::Values values(const SupportInstaller::Folders& folders)
{
    InstallerCommands::Values result;
    result.sudo = gSudo;
    result.systemSupport = folders.systemSupport;
    result.extensions = folders.extensions;
    result.maker = folders.maker;
    result.user = folders.userName;
    return result;
}

} // namespace

SupportInstaller::Folders SupportInstaller::Folders::current()
{
    Folders folders;
    folders.resources = FS_GetResourcesFolder();
    folders.userSupport = Places::userSupportFolder();
    folders.maker = Places::makerFolder();
    folders.systemSupport = Places::systemSupportFolder();
    folders.extensions = Places::extensionsFolder();
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    folders.userName = QFileInfo(desktop).dir().dirName();
    return folders;
}

SupportInstaller::SupportInstaller(Folders folders)
    : m_folders(std::move(folders))
{
}

bool SupportInstaller::Install(QStringList& commandslist) const
{
    const InstallerPlatform& table = InstallerPlatform::current();
    const InstallerCommands::Values base = values(m_folders);
    const auto line = [&](const char* pattern, const QString& item = QString()) {
        InstallerCommands::Values v = base;
        v.item = item;
        return InstallerCommands::expand(pattern, v);
    };

    if (m_folders.resources.isEmpty() || !QFileInfo(m_folders.resources).isDir())
        return false;
    if (m_folders.userSupport.isEmpty())
        return false;
    if (!QFileInfo::exists(m_folders.userSupport))
        QDir().mkpath(m_folders.userSupport);
    if (!QFileInfo::exists(m_folders.maker) && QDir().mkdir(m_folders.maker))
        QFile::setPermissions(m_folders.maker,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                | QFileDevice::ExeOther);

    commandslist.append(line(table.makeSupportParent));
    commandslist.append(line(table.makeSupportFolder));
    if (!QFileInfo(m_folders.maker).isDir())
        return false;

    if (!gInstallCLI.isEmpty()) {
        for (const QString& tool : std::as_const(gInstallCLI))
            replaceCopy(tool);
        commandslist.append(line(table.protectUserCopies));
        for (const QString& tool : std::as_const(gInstallCLI)) {
            commandslist.append(line(table.copyTool, tool));
            commandslist.append(line(table.ownTool, tool));
            commandslist.append(line(table.modeTool, tool));
        }
    }

    for (qsizetype i = 0; i < gInstallDaemon.size(); ++i)
        installDaemon(i, commandslist);

    if (!gInstallKext.isEmpty()) {
        for (const QString& extension : std::as_const(gInstallKext))
            replaceCopy(extension);
        for (const QString& extension : std::as_const(gInstallKext)) {
            for (const char* pattern : table.extensionLines)
                commandslist.append(line(pattern, extension));
        }
    }
    return true;
}

void SupportInstaller::replaceCopy(const QString& name) const
{
    const QString copy = m_folders.maker + QLatin1Char('/') + name;
    if (present(copy))
        removeItem(copy);
    FS_CopyFolder(m_folders.resources + QLatin1Char('/') + name, m_folders.maker);
    protect(copy);
}

void SupportInstaller::installDaemon(qsizetype index, QStringList& commandslist) const
{
    const InstallerPlatform& table = InstallerPlatform::current();
    const QString daemon = gInstallDaemon.at(index);
    const QString installed = m_folders.maker + QLatin1Char('/') + daemon;
    InstallerCommands::Values v = values(m_folders);
    v.item = daemon;

    if (present(installed)) {
        if (index >= gInstallDaemonCode.size())
            throw std::out_of_range("a daemon without an entry in gInstallDaemonCode");
        const QString canonical = QFileInfo(installed).canonicalFilePath();
        if (!gInstallDaemonCode.at(index).isEmpty()) {
            // The quit request: the running copy is asked to end, its answer not awaited.
            for (const qint64 pid : processesRunning(installed))
                ::kill(static_cast<pid_t>(pid), SIGTERM);
        } else {
            Shell lookup;
            lookup.Mode = Shell::Blocking;
            lookup.Execute(QStringLiteral("sh"),
                { QStringLiteral("-c"), InstallerCommands::expand(table.findDaemon, v) });
            // Only the installed copy itself is stopped, never a process that merely
            // names it.
            for (const qint64 pid : leadingNumbers(lookup.Result())) {
                if (!runs(pid, canonical))
                    continue;
                InstallerCommands::Values stop = v;
                stop.pid = pid;
                commandslist.append(InstallerCommands::expand(table.stopDaemon, stop));
            }
        }
        const QString stamp
            = QStringLiteral("%1").arg(QDateTime::currentSecsSinceEpoch(), 7, 10, QLatin1Char('0'));
        if (!FS_MoveToTrash(installed, daemon + stamp))
            throw std::runtime_error("the old copy of a daemon could not be moved to the Trash");
    }
    FS_CopyFolder(m_folders.resources + QLatin1Char('/') + daemon, m_folders.maker);
    protect(installed);
    commandslist.append(InstallerCommands::expand(table.modeDaemon, v));
}

QList<qint64> SupportInstaller::processesRunning(const QString& path)
{
    QList<qint64> found;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && pid > 0 && runs(pid, canonical))
            found.append(pid);
    }
    return found;
}

QString SupportInstaller::kextLoadLine(const QString& name)
{
    InstallerCommands::Values v = values(Folders::current());
    v.item = name;
    return InstallerCommands::expand(InstallerPlatform::current().loadExtension, v);
}
