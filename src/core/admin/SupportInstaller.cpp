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

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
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

// The interpreter that the kernel starts for the script at path, from its "#!" line (through
// env, the program env looks up on the PATH), as its canonical path; empty for anything else.
QString interpreterOf(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    // The kernel reads no more of the line than this.
    const QByteArray line = file.read(256).split('\n').first();
    if (!line.startsWith("#!"))
        return {};
    const QList<QByteArray> words = line.mid(2).simplified().split(' ');
    QString program = QFile::decodeName(words.first());
    if (QFileInfo(program).fileName() == QLatin1String("env")) {
        program.clear();
        for (qsizetype i = 1; i < words.size() && program.isEmpty(); ++i) {
            const QByteArray& word = words.at(i);
            if (!word.startsWith('-') && !word.contains('='))
                program = QStandardPaths::findExecutable(QFile::decodeName(word));
        }
    }
    return program.isEmpty() ? QString() : QFileInfo(program).canonicalFilePath();
}

// An installed copy as /proc shows the processes that run it.
struct RunningCopy {
    QString canonical;
    QString interpreter;

    static RunningCopy of(const QString& path)
    {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return { canonical, canonical.isEmpty() ? QString() : interpreterOf(canonical) };
    }
};

// The process runs the installed copy: as its executable, or as the script of the interpreter
// its "#!" line names (/proc/PID/exe of a script is its interpreter). Any other program that
// merely has the copy as its argument ("tail -f COPY") does not run it.
bool runs(qint64 pid, const RunningCopy& copy)
{
    if (copy.canonical.isEmpty())
        return false;
    const QString executable = executableOf(pid);
    if (isOrIsInside(executable, copy.canonical))
        return true;
    return !copy.interpreter.isEmpty() && executable == copy.interpreter
        && scriptOf(pid) == copy.canonical;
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
bool stopCopy(qint64 pid, const RunningCopy& copy)
{
    const int held = openProcess(pid);
    if (held < 0 && errno != ENOSYS)
        return false; // gone
    bool stopped = false;
    if (runs(pid, copy)) {
#ifdef SYS_pidfd_send_signal
        if (held >= 0)
            stopped = ::syscall(SYS_pidfd_send_signal, held, SIGTERM, nullptr, 0) == 0;
        else
#endif
            stopped = ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
        if (!stopped) {
            Application_Log(QStringLiteral("Process %1 runs %2 but cannot be stopped: %3")
                                .arg(pid)
                                .arg(copy.canonical, QString::fromLocal8Bit(std::strerror(errno))));
        }
    }
    if (held >= 0)
        ::close(held);
    return stopped;
}

bool hasControlCharacter(const QString& text)
{
    return std::any_of(
        text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// A name or a path as it may be shown: every control character spelled out, and a long one
// cut short.
QString shown(const QString& name)
{
    constexpr qsizetype kLongest = 80;
    QString text;
    for (const QChar c : name.left(kLongest)) {
        if (c.category() == QChar::Other_Control)
            text += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            text += c;
    }
    if (name.size() > kLongest)
        text += QStringLiteral("... (%1 characters)").arg(name.size());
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

// The lines Install queues for each item of list, in queue order, and for a kernel extension
// the startup's line that loads it.
std::vector<const char*> itemPatterns(const QStringList* list)
{
    const InstallerPlatform& table = InstallerPlatform::current();
    if (list == &gInstallCLI)
        return { table.copyTool, table.ownTool, table.modeTool };
    if (list == &gInstallDaemon)
        return { table.modeDaemon };
    std::vector<const char*> patterns(table.extensionLines.cbegin(), table.extensionLines.cend());
    patterns.push_back(table.loadExtension);
    return patterns;
}

// Whether some command line holds the placeholder.
bool inACommand(const char* placeholder)
{
    const InstallerPlatform& table = InstallerPlatform::current();
    std::vector<const char*> patterns
        = { table.makeSupportParent, table.makeSupportFolder, table.protectUserCopies };
    for (const QStringList* list : { &gInstallCLI, &gInstallDaemon, &gInstallKext }) {
        const std::vector<const char*> more = itemPatterns(list);
        patterns.insert(patterns.end(), more.cbegin(), more.cend());
    }
    return std::any_of(patterns.cbegin(), patterns.cend(),
        [&](const char* pattern) { return std::strstr(pattern, placeholder) != nullptr; });
}

// The support lists by the names the messages give them.
constexpr std::pair<const char*, const QStringList*> kLists[] = { { "gInstallCLI", &gInstallCLI },
    { "gInstallDaemon", &gInstallDaemon }, { "gInstallKext", &gInstallKext } };

// The terminal hands sh a line of at most 4095 bytes and cuts the rest; the shell sends each
// command followed by ";echo DONEXT" and the line end, and the whole stays under this.
constexpr qsizetype kLongestLine = 4000;

bool fitsTheTerminal(const QString& command)
{
    return command.toLocal8Bit().size() + qsizetype(sizeof(";echo DONEXT\n")) - 1 < kLongestLine;
}

// Why a command line of the support items would not fit the terminal: with the folders alone
// (an item of no name), or with an item's name.
QString lengthProblem(const SupportInstaller::Folders& folders)
{
    const InstallerPlatform& table = InstallerPlatform::current();
    const auto fits = [&](const char* pattern, const QString& item) {
        InstallerCommands::Values v = values(folders);
        v.item = item;
        return fitsTheTerminal(InstallerCommands::expand(pattern, v));
    };
    std::vector<const char*> folderLines = { table.makeSupportParent, table.makeSupportFolder };
    if (!gInstallCLI.isEmpty())
        folderLines.push_back(table.protectUserCopies);
    for (const auto& [list, names] : kLists) {
        if (names->isEmpty())
            continue;
        const std::vector<const char*> patterns = itemPatterns(names);
        folderLines.insert(folderLines.end(), patterns.cbegin(), patterns.cend());
    }
    for (const char* pattern : folderLines) {
        if (!fits(pattern, QString())) {
            return QStringLiteral("The support items cannot be installed: with the folder \"%1\" "
                                  "their command lines would be longer than the terminal takes "
                                  "(%2 bytes).")
                .arg(shown(folders.maker))
                .arg(kLongestLine);
        }
    }
    for (const auto& [list, names] : kLists) {
        for (const QString& name : *names) {
            const std::vector<const char*> patterns = itemPatterns(names);
            if (!std::all_of(patterns.cbegin(), patterns.cend(),
                    [&](const char* pattern) { return fits(pattern, name); })) {
                return QStringLiteral("The support item \"%1\" of %2 cannot be installed: its "
                                      "command lines would be longer than the terminal takes "
                                      "(%3 bytes).")
                    .arg(shown(name), QString::fromLatin1(list))
                    .arg(kLongestLine);
            }
        }
    }
    return {};
}

// Why root may not copy from folder. Every folder on its path must be a real folder, not a
// link, of the user or root, that nobody else may change: otherwise a folder could be swapped
// for a link to one that only root may read, and root would copy from there. A sticky folder
// of root (/tmp) lets nobody replace what is not theirs. A folder not there yet is made by
// the installer and checked then.
QString sourceFolderProblem(const QString& folder)
{
    if (!QDir::isAbsolutePath(folder))
        return QStringLiteral("The support items cannot be copied from \"%1\": it is not an "
                              "absolute path.")
            .arg(shown(folder));
    const QStringList parts = QDir::cleanPath(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path = QStringLiteral("/");
    for (qsizetype i = 0; i <= parts.size(); ++i) {
        if (i > 0)
            path += (i > 1 ? QStringLiteral("/") : QString()) + parts.at(i - 1);
        struct stat status = {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
            if (errno == ENOENT)
                return {};
            return QStringLiteral("The support items cannot be copied from \"%1\": \"%2\" "
                                  "cannot be examined (%3).")
                .arg(shown(folder), shown(path), QString::fromLocal8Bit(std::strerror(errno)));
        }
        QString why;
        if (S_ISLNK(status.st_mode))
            why = QStringLiteral("is a link");
        else if (!S_ISDIR(status.st_mode))
            why = QStringLiteral("is not a folder");
        else if (status.st_uid != ::geteuid() && status.st_uid != 0)
            why = QStringLiteral("belongs to another user");
        else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0
            && !((status.st_mode & S_ISVTX) != 0 && status.st_uid == 0))
            why = QStringLiteral("may be changed by other users");
        if (!why.isEmpty()) {
            return QStringLiteral("The support items cannot be copied from \"%1\": \"%2\" %3.")
                .arg(shown(folder), shown(path), why);
        }
    }
    return {};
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

QString SupportInstaller::nameProblem(const Folders& folders)
{
    for (const auto& [list, names] : kLists) {
        for (const QString& name : *names) {
            if (!isSingleName(name)) {
                return QStringLiteral("The support item \"%1\" of %2 cannot be installed: its "
                                      "name must be one file name, not empty, not \".\" or "
                                      "\"..\", without \"/\" or control characters.")
                    .arg(shown(name), QString::fromLatin1(list));
            }
        }
    }

    // A control character acts on the terminal in a folder as in a name.
    const std::pair<const char*, const QString*> inCommands[]
        = { { "${MAKER}", &folders.maker }, { "${SYSSUPPORT}", &folders.systemSupport },
              { "${EXTENSIONS}", &folders.extensions }, { "${USER}", &folders.userName } };
    for (const auto& [placeholder, folder] : inCommands) {
        if (inACommand(placeholder) && hasControlCharacter(*folder)) {
            return QStringLiteral("The support items cannot be installed: the folder \"%1\" "
                                  "holds control characters.")
                .arg(shown(*folder));
        }
    }

    if (!gInstallCLI.isEmpty() || !gInstallKext.isEmpty()) {
        if (const QString problem = sourceFolderProblem(folders.maker); !problem.isEmpty())
            return problem;
    }
    return lengthProblem(folders);
}

void SupportInstaller::requireGoodNames(const Folders& folders)
{
    const QString problem = nameProblem(folders);
    if (problem.isEmpty())
        return;
    Application_Log(problem);
    throw std::invalid_argument(problem.toStdString());
}

bool SupportInstaller::Install(QStringList& commandslist) const
{
    requireGoodNames(m_folders);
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

    // The folders made just now are checked as the others were.
    if (!gInstallCLI.isEmpty() || !gInstallKext.isEmpty()) {
        const QString problem = sourceFolderProblem(m_folders.maker);
        if (!problem.isEmpty()) {
            Application_Log(problem);
            throw std::runtime_error(problem.toStdString());
        }
    }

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
        const RunningCopy copy = RunningCopy::of(installed);
        for (const qint64 pid : processesRunning(installed))
            stopCopy(pid, copy);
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
    const RunningCopy copy = RunningCopy::of(path);
    if (copy.canonical.isEmpty())
        return found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && pid > 0 && runs(pid, copy))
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
