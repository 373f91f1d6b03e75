#include "DataFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A stamp names a version; anything longer is no stamp.
constexpr qsizetype kStampLimit = 4096;

} // namespace

Expected<DataFile> DataFile::open(const QString& path, bool* missing)
{
    // O_CLOEXEC keeps the descriptor out of programs started later, and O_NOCTTY keeps a terminal
    // at this path from becoming the controlling one.
    const int descriptor
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        // Set to false for other errors, but left untouched when the open succeeds, so the caller
        // gives it its first value.
        if (missing)
            *missing = errno == ENOENT;
        if (errno == ENOENT)
            return Unexpected { QStringLiteral("no such file") };
        return Unexpected { QString::fromLocal8Bit(std::strerror(errno)) };
    }
    struct stat status { };
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return Unexpected { QStringLiteral("it is not a regular file") };
    }
    // Reads from here on may wait for the disk as usual.
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    return DataFile(path, descriptor, static_cast<quint64>(status.st_size));
}

DataFile::DataFile(const QString& path, int descriptor, quint64 size)
    : m_path(path)
    , m_descriptor(descriptor)
    , m_size(size)
{
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
DataFile::DataFile(DataFile&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_size(other.m_size)
{
}

DataFile& DataFile::operator=(DataFile&& other) noexcept
{
    // Without this test a move onto itself would close the descriptor and go on holding its
    // number.
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_path = std::move(other.m_path);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_size = other.m_size;
    }
    return *this;
}

DataFile::~DataFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

qint64 DataFile::readAt(quint64 offset, void* into, quint64 length) const
{
    quint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(m_descriptor, static_cast<char*>(into) + done,
            static_cast<size_t>(length - done), static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<quint64>(got);
    }
    return static_cast<qint64>(done);
}

QString DataFile::openedName() const
{
    // Without /proc, the name it was opened by: the same file but for a swap in between.
    const QString name = QStringLiteral("/proc/self/fd/%1").arg(m_descriptor);
    return QFileInfo::exists(name) ? name : m_path;
}

QString DataFile::readStamp(const QString& path)
{
    const Expected<DataFile> file = open(path);
    if (!file || file.value().size() > quint64(kStampLimit))
        return {};
    QByteArray text(kStampLimit, Qt::Uninitialized);
    const ssize_t length = ::pread(file.value().descriptor(), text.data(), text.size(), 0);
    if (length <= 0)
        return {};
    // The buffer starts uninitialised, so only the bytes that were read may be kept.
    text.truncate(length);
    return QString::fromUtf8(text.left(text.indexOf('\n'))).trimmed();
}

QString DataFile::identity(const QString& path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    // The nanoseconds tell two writes within one second apart, and a file renamed into place shows
    // by its inode.
    return QStringLiteral("%1:%2:%3:%4.%5")
        .arg(status.st_dev)
        .arg(status.st_ino)
        .arg(status.st_size)
        .arg(status.st_mtim.tv_sec)
        .arg(status.st_mtim.tv_nsec);
}
