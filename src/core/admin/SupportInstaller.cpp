#include "SupportInstaller.h"

#include "core/admin/AdminGlobals.h"
#include "core/admin/FileSystem.h"
#include "core/admin/InstallerPlatform.h"
#include "core/base/Log.h"
#include "core/support/Places.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/syscall.h>
#include <unistd.h>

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
    QString executable
        = error ? QString() : QFile::decodeName(QByteArray::fromStdString(target.string()));
    // The file may have been replaced while the process runs.
    if (executable.endsWith(QLatin1String(" (deleted)")))
        executable.chop(10);
    return executable;
}

bool isOrIsInside(const QString& path, const QString& canonical)
{
    return !path.isEmpty() && (path == canonical || path.startsWith(canonical + QLatin1Char('/')));
}

// The script that the process's interpreter runs: its first argument that is not an option,
// as a path from the process's working folder.
QString scriptOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> arguments = file.readAll().split('\0');
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments.at(i);
        if (argument.isEmpty() || argument.startsWith('-'))
            continue;
        const QString script = QFile::decodeName(argument);
        if (QDir::isAbsolutePath(script))
            return QFileInfo(script).canonicalFilePath();
        std::error_code error;
        const auto cwd
            = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error);
        if (error)
            return {};
        return QFileInfo(
            QDir(QFile::decodeName(QByteArray::fromStdString(cwd.string()))).filePath(script))
            .canonicalFilePath();
    }
    return {};
}

// The process runs the installed copy: as its executable, or as the script its interpreter
// runs (/proc/PID/exe of a script is the interpreter).
bool runs(qint64 pid, const QString& canonical)
{
    if (canonical.isEmpty())
        return false;
    return isOrIsInside(executableOf(pid), canonical) || isOrIsInside(scriptOf(pid), canonical);
}

int openProcess(qint64 pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
    Q_UNUSED(pid);
    errno = ENOSYS;
    return -1;
#endif
}

// Asks the process to end, if it still runs the copy now. The process is held by a pidfd
// while it is checked, so the signal cannot reach another process that took its number.
bool stopCopy(qint64 pid, const QString& canonical)
{
    const int held = openProcess(pid);
    if (held < 0 && errno != ENOSYS)
        return false; // gone
    bool stopped = false;
    if (runs(pid, canonical)) {
#ifdef SYS_pidfd_send_signal
        if (held >= 0)
            stopped = ::syscall(SYS_pidfd_send_signal, held, SIGTERM, nullptr, 0) == 0;
        else
#endif
            stopped = ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
        if (!stopped) {
            Application_Log(QStringLiteral("Process %1 runs %2 but cannot be stopped: %3")
                                .arg(pid)
                                .arg(canonical, QString::fromLocal8Bit(std::strerror(errno))));
        }
    }
    if (held >= 0)
        ::close(held);
    return stopped;
}

// A name as it may be shown: every control character spelled out.
QString shown(const QString& name)
{
    QString text;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            text += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            text += c;
    }
    return text;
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

bool isSingleName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')))
        return false;
    // A control character acts on the terminal (^C interrupts, ^U kills the line) before sh
    // reads the command it stands in.
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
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

QString SupportInstaller::nameProblem()
{
    const std::pair<const char*, const QStringList*> lists[] = { { "gInstallCLI", &gInstallCLI },
        { "gInstallDaemon", &gInstallDaemon }, { "gInstallKext", &gInstallKext } };
    for (const auto& [list, names] : lists) {
        for (const QString& name : *names) {
            if (!isSingleName(name)) {
                return QStringLiteral("The support item \"%1\" of %2 cannot be installed: its "
                                      "name must be one file name, not empty, not \".\" or "
                                      "\"..\", without \"/\" or control characters.")
                    .arg(shown(name), QString::fromLatin1(list));
            }
        }
    }
    return {};
}

void SupportInstaller::requireGoodNames()
{
    const QString problem = nameProblem();
    if (problem.isEmpty())
        return;
    Application_Log(problem);
    throw std::invalid_argument(problem.toStdString());
}

bool SupportInstaller::Install(QStringList& commandslist) const
{
    requireGoodNames();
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
    const QString daemon = gInstallDaemon.at(index);
    const QString installed = m_folders.maker + QLatin1Char('/') + daemon;
    InstallerCommands::Values v = values(m_folders);
    v.item = daemon;

    if (present(installed)) {
        if (index >= gInstallDaemonCode.size())
            throw std::out_of_range("a daemon without an entry in gInstallDaemonCode");
        // With a signature or without, the running copy is asked to end here and now, by its
        // process (never by its name through a shell), before its file goes to the Trash.
        const QString canonical = QFileInfo(installed).canonicalFilePath();
        for (const qint64 pid : processesRunning(installed))
            stopCopy(pid, canonical);
        const QString stamp
            = QStringLiteral("%1").arg(QDateTime::currentSecsSinceEpoch(), 7, 10, QLatin1Char('0'));
        if (!FS_MoveToTrash(installed, daemon + stamp))
            throw std::runtime_error("the old copy of a daemon could not be moved to the Trash");
    }
    FS_CopyFolder(m_folders.resources + QLatin1Char('/') + daemon, m_folders.maker);
    protect(installed);
    commandslist.append(InstallerCommands::expand(InstallerPlatform::current().modeDaemon, v));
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
    if (!isSingleName(name))
        throw std::invalid_argument("a kernel extension's name is not one file name");
    InstallerCommands::Values v = values(Folders::current());
    v.item = name;
    return InstallerCommands::expand(InstallerPlatform::current().loadExtension, v);
}
