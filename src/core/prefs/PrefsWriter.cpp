#include "PrefsWriter.h"

#include "HopscopeConfig.h"

#include "core/base/Log.h"
#include "core/prefs/PrefsCipher.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gBrindlewickGlobals {

namespace {

constexpr qsizetype kFileKeyLength = 16;
// "<name>.foreign", then ".foreign.1" up to this.
constexpr int kMostAsideNames = 1000;

void say(const QString& message)
{
    Application_Log(QStringLiteral("Preferences: ") + message);
}

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a pipe");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("no regular file");
}

// What the writer replaces, and why what stands at the path has to go aside first.
struct Standing {
    bool examined = true;
    // The file that the new one replaces: the path itself, or the file that a link there
    // points to.
    QString target;
    // Empty unless what stands at the path is to be moved aside: then what it is.
    QString foreign;
};

Standing examine(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info { };
    if (::lstat(name.constData(), &info) != 0) {
        if (errno == ENOENT)
            return { true, path, {} };
        say(QStringLiteral("not saved: \"%1\" cannot be examined: %2").arg(path, reason(errno)));
        return { false, {}, {} };
    }
    if (S_ISREG(info.st_mode)) {
        // The program's own file, whatever it holds now.
        if (info.st_size > 0) {
            const Expected<QByteArray> old = readPrefsBytes(path);
            if (!old || !readsAsPrefsFile(old.value()))
                say(QStringLiteral("\"%1\" held no preferences (%2 bytes); it is replaced")
                        .arg(path)
                        .arg(info.st_size));
        }
        return { true, path, {} };
    }
    if (S_ISLNK(info.st_mode)) {
        char* resolved = ::realpath(name.constData(), nullptr);
        if (!resolved)
            return { true, path, QStringLiteral("a link to nothing that can be read") };
        const QString target = QFile::decodeName(resolved);
        std::free(resolved);
        // Settings kept elsewhere on purpose: the file they are in is replaced.
        const Expected<QByteArray> contents = readPrefsBytes(target);
        if (contents && readsAsPrefsFile(contents.value()))
            return { true, target, {} };
        return { true, path,
            QStringLiteral("a link to \"%1\", which holds no preferences").arg(target) };
    }
    return { true, path, kindOf(info.st_mode) };
}

// rename that never replaces what is at to (errno EEXIST then).
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system that cannot be asked not to replace: look first.
    struct stat info { };
    if (::lstat(to.constData(), &info) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.constData(), to.constData());
}

// The name that what stood at path has now; empty when it could not be moved.
QString moveAside(const QString& path)
{
    for (int n = 0; n < kMostAsideNames; ++n) {
        const QString aside = path + QStringLiteral(".foreign")
            + (n == 0 ? QString() : QStringLiteral(".%1").arg(n));
        if (renameNoReplace(QFile::encodeName(path), QFile::encodeName(aside)) == 0)
            return aside;
        if (errno != EEXIST) {
            say(QStringLiteral("not saved: \"%1\" cannot be moved aside: %2")
                    .arg(path, reason(errno)));
            return {};
        }
    }
    say(QStringLiteral("not saved: \"%1\" cannot be moved aside: every name up to "
                       "\".foreign.%2\" is taken")
            .arg(path)
            .arg(kMostAsideNames - 1));
    return {};
}

// Unbuffered: every byte has reached the file system, or errno says why not.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n
            = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n == 0) {
            errno = ENOSPC;
            return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Writes bytes into a new file beside target, syncs it and renames it over target.
bool writeReplacement(const QString& target, const QByteArray& bytes)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    QByteArray temporary = QFile::encodeName(
        folder + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        say(QStringLiteral("not saved: no new file can be made in \"%1\": %2")
                .arg(folder, reason(errno)));
        return false;
    }
    int error = 0;
    // Owner only, before the first byte and whatever the umask.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.constData());
        say(QStringLiteral("not saved, \"%1\" is kept as it was: %2").arg(target, reason(error)));
        return false;
    }
    // The new name lasts through a crash too; a folder that cannot be synced is no failure.
    const int folderFd
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

} // namespace

bool readsAsPrefsFile(const QByteArray& contents)
{
    if (contents.size() < kFileKeyLength)
        return false;
    const QByteArray fileKey = BrindlewickCypherDecode(
        contents.left(kFileKeyLength), kPrefsMasterKey, CypherLayer::FileKey);
    return fileKey.size() == kFileKeyLength
        && std::all_of(fileKey.cbegin(), fileKey.cend(), [](char c) { return c >= 64 && c <= 89; });
}

Expected<QByteArray> readPrefsBytes(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const auto unreadable = [&path](int error) {
        return Unexpected { QStringLiteral("\"%1\" cannot be read: %2").arg(path, reason(error)) };
    };
    const auto tooLarge = [&path] {
        return Unexpected {
            QStringLiteral("\"%1\" is larger than %2 bytes").arg(path).arg(kLargestPrefsFile)
        };
    };
    const auto notAFile
        = [&path] { return Unexpected { QStringLiteral("\"%1\" is no regular file").arg(path) }; };
    // Looked at before it is opened: opening a device or a pipe may have effects of its own.
    struct stat info { };
    if (::stat(name.constData(), &info) != 0)
        return unreadable(errno);
    if (!S_ISREG(info.st_mode))
        return notAFile();
    if (info.st_size > kLargestPrefsFile)
        return tooLarge();
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return unreadable(errno);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return notAFile();
    }
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return unreadable(error);
        }
        bytes.append(buffer, n);
        if (bytes.size() > kLargestPrefsFile) {
            ::close(fd);
            return tooLarge();
        }
    }
    ::close(fd);
    return bytes;
}

bool replacePrefsFile(const QString& path, const QByteArray& bytes)
{
    const Standing standing = examine(path);
    if (!standing.examined)
        return false;
    if (!standing.foreign.isEmpty()) {
        const QString aside = moveAside(path);
        if (aside.isEmpty())
            return false;
        say(QStringLiteral("\"%1\" was %2, not a preferences file: it was moved aside as \"%3\"")
                .arg(path, standing.foreign, QFileInfo(aside).fileName()));
    }
    return writeReplacement(standing.target, bytes);
}

} // namespace gBrindlewickGlobals
