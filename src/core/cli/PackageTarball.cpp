/*
 * Reads a gzip-compressed tar archive once from front to back and writes only the requested files
 * below folder/package. Each pass of the loop in run() takes one 512-byte header and then consumes
 * that entry's content with its padding; the next read would otherwise land in the middle of data
 * instead of on a header. Problems travel as a Refusal exception up to unpack(), which turns them
 * into an error value. Files written before a refusal stay on disk, so the caller has to discard
 * the folder.
 */
#include "PackageTarball.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

namespace PackageTarball {
namespace {

constexpr qint64 kBlock = 512;
// Content moves in pieces of at most this size, which bounds both the buffer and the work done
// between two calls of poll.
constexpr qint64 kChunk = qint64(1) << 20;
constexpr qint64 kHeaderLimit = qint64(1) << 20; // a long name or a pax header
constexpr qint64 kSpareSpace = qint64(64) << 20; // left free on the disk after each file

// Thrown with the reason the package is refused.
struct Refusal {
    QString reason;
};

QString mebibytes(qint64 bytes)
{
    return QStringLiteral("%1 MiB").arg(bytes >> 20);
}

QString kindOf(char type)
{
    switch (type) {
    case '1':
        return QStringLiteral("a hard link");
    case '2':
        return QStringLiteral("a symbolic link");
    case '3':
        return QStringLiteral("a character device");
    case '4':
        return QStringLiteral("a block device");
    case '5':
        return QStringLiteral("a folder");
    case '6':
        return QStringLiteral("a FIFO");
    default:
        return QStringLiteral("an entry of type '%1'").arg(QLatin1Char(type));
    }
}

// A number field of a header: octal digits, or base 256 when its first byte says so.
qint64 numberOf(const char* field, int length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(field);
    quint64 value = 0;
    // The top bit of the first byte marks base 256, with the number in the bytes after it, highest
    // first.
    if (bytes[0] & 0x80) {
        for (int i = 1; i < length; ++i) {
            // A value below 2^55 stays below 2^63 after the shift by eight bits, so the result
            // always fits a qint64.
            if (value >> 55)
                return -1;
            value = (value << 8) | bytes[i];
        }
        // The next bit is the sign; a negative number is reported as -1, like an overflow.
        return (bytes[0] & 0x40) ? -1 : qint64(value);
    }
    int i = 0;
    while (i < length && bytes[i] == ' ')
        ++i;
    // Stops at the first byte that is no octal digit, usually the closing NUL or blank: "0000644"
    // gives 420. A field without digits gives 0.
    for (; i < length && bytes[i] >= '0' && bytes[i] <= '7'; ++i) {
        if (value >> 60)
            return -1;
        value = value * 8 + (bytes[i] - '0');
    }
    return qint64(value);
}

QByteArray textOf(const char* field, int length)
{
    // A field that fills its whole width has no closing NUL, hence the bounded length.
    return QByteArray(field, qsizetype(::strnlen(field, size_t(length))));
}

class Unpacker {
public:
    Unpacker(const QString& tarball, const QStringList& files, const QString& folder,
        const std::function<void()>& poll)
        : m_tarball(tarball)
        , m_files(files)
        , m_folder(folder + QStringLiteral("/package"))
        , m_poll(poll)
    {
        // O_NONBLOCK keeps the open from waiting when the path is a FIFO, and O_NOFOLLOW makes it
        // fail on a symbolic link; fstat() then admits regular files only.
        const int fd = ::open(
            QFile::encodeName(tarball).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat status = {};
        if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            throw Refusal { QStringLiteral("cannot read %1").arg(tarball) };
        }
        // From here zlib owns the descriptor and gzclose() closes it. Before that the constructor
        // has to close it by hand, since the destructor does not run when a constructor throws.
        m_gz = ::gzdopen(fd, "rb");
        if (!m_gz) {
            ::close(fd);
            throw Refusal { QStringLiteral("cannot read %1").arg(tarball) };
        }
        ::gzbuffer(m_gz, 128 * 1024);
    }
    ~Unpacker() { ::gzclose(m_gz); }
    Q_DISABLE_COPY_MOVE(Unpacker)

    void run()
    {
        if (!QDir().mkpath(m_folder))
            throw Refusal { QStringLiteral("cannot make %1").arg(m_folder) };
        // These two carry what an extension header says over to the entry that follows it.
        QByteArray longName;
        qint64 paxSize = -1;
        std::array<char, kBlock> header {};
        while (read(header.data(), kBlock)) {
            // A block of zeros marks the end of the archive; whatever follows it is not read.
            if (std::all_of(header.cbegin(), header.cend(), [](char c) { return c == 0; }))
                break;
            checkSum(header.data());
            const char type = header[156];
            // A size from a pax header takes precedence over the header's own field.
            qint64 size = paxSize >= 0 ? paxSize : numberOf(header.data() + 124, 12);
            if (size < 0)
                throw Refusal { QStringLiteral("the tarball has a header with a bad size") };
            // Types x and L describe the next entry; the content of g and K is read past and
            // dropped.
            if (type == 'x' || type == 'g' || type == 'L' || type == 'K') {
                if (size > kHeaderLimit)
                    throw Refusal {
                        QStringLiteral("the tarball has a header of %1 bytes").arg(size)
                    };
                QByteArray content(size, '\0');
                readPadded(content.data(), size);
                if (type == 'L')
                    longName = textOf(content.constData(), int(content.size()));
                else if (type == 'x')
                    readPax(content, &longName, &paxSize);
                continue;
            }
            QByteArray name = longName;
            if (name.isEmpty()) {
                const QByteArray prefix = textOf(header.data() + 345, 155);
                name = textOf(header.data(), 100);
                // Only a ustar header keeps a path prefix at this offset: prefix "package/data"
                // and name "a.csv" make "package/data/a.csv".
                if (!prefix.isEmpty() && std::memcmp(header.data() + 257, "ustar", 5) == 0)
                    name = prefix + '/' + name;
            }
            // Cleared before any of the branches below, so that a long name or size never reaches
            // a second entry.
            longName.clear();
            paxSize = -1;
            // Links, devices, folders and FIFOs have no content in the archive, whatever their
            // size field says. Skipping by that size would swallow the headers that follow.
            if (type >= '1' && type <= '6')
                size = 0;
            if (size > kFileLimit)
                throw Refusal { QStringLiteral("%1 unpacks to more than %2")
                                    .arg(QString::fromUtf8(name), mebibytes(kFileLimit)) };
            const QString file
                = name.startsWith("package/") ? QString::fromUtf8(name.mid(8)) : QString();
            // The name must equal a requested one exactly, so the archive cannot choose a path of
            // its own to write to.
            if (file.isEmpty() || !m_files.contains(file)) {
                skip(size);
                continue;
            }
            // Tested after the filter: a link or folder is refused only when it bears a requested
            // name, and is passed over otherwise.
            if (type != '0' && type != '\0')
                throw Refusal { QStringLiteral("%1 is %2, not a file")
                                    .arg(QString::fromUtf8(name), kindOf(type)) };
            if (m_written.contains(file))
                throw Refusal { QStringLiteral("%1 is there twice").arg(QString::fromUtf8(name)) };
            write(file, size);
            m_written.append(file);
        }
        for (const QString& file : m_files)
            if (!m_written.contains(file))
                throw Refusal { QStringLiteral("it has no package/%1").arg(file) };
    }

private:
    // Exactly length bytes, or false at the end of the data; every byte counts against the
    // package's limit.
    bool read(char* into, qint64 length)
    {
        qint64 done = 0;
        while (done < length) {
            // gzread() may return fewer bytes than asked for, hence the loop.
            const int n = ::gzread(m_gz, into + done, unsigned(length - done));
            if (n < 0) {
                int code = 0;
                const char* said = ::gzerror(m_gz, &code);
                throw Refusal {
                    QStringLiteral("the tarball is damaged: %1").arg(QString::fromLatin1(said))
                };
            }
            // zlib hands input without a gzip header through unchanged; asking after the first
            // read lets it look at the data beforehand.
            if (::gzdirect(m_gz))
                throw Refusal { QStringLiteral("the tarball is not compressed with gzip") };
            if (n == 0)
                break;
            done += n;
            m_total += n;
            // Headers, padding and skipped entries count too, so a small archive that expands
            // enormously is stopped even if nothing in it is wanted.
            if (m_total > kPackageLimit)
                throw Refusal { QStringLiteral("the package unpacks to more than %1")
                                    .arg(mebibytes(kPackageLimit)) };
        }
        // Ending exactly between two reads is reported as false. run() takes that as the end of
        // the archive, while the other callers, already inside an entry, refuse it.
        if (done == 0)
            return false;
        if (done < length)
            throw Refusal { QStringLiteral("the tarball ends within an entry") };
        return true;
    }

    void readPadded(char* into, qint64 length)
    {
        if (length > 0 && !read(into, length))
            throw Refusal { QStringLiteral("the tarball ends within an entry") };
        skipPadding(length);
    }

    void skipPadding(qint64 length)
    {
        std::array<char, kBlock> padding {};
        // Content is filled up to whole blocks: 700 bytes leave 324 of padding. The outer
        // remainder turns a full 512 into 0 when the length is already a multiple.
        const qint64 rest = (kBlock - length % kBlock) % kBlock;
        if (rest > 0 && !read(padding.data(), rest))
            throw Refusal { QStringLiteral("the tarball ends within an entry") };
    }

    void skip(qint64 length)
    {
        QByteArray chunk(std::min(length, kChunk), '\0');
        for (qint64 left = length; left > 0;) {
            const qint64 piece = std::min(left, kChunk);
            if (!read(chunk.data(), piece))
                throw Refusal { QStringLiteral("the tarball ends within an entry") };
            left -= piece;
            m_poll();
        }
        skipPadding(length);
    }

    void write(const QString& file, qint64 length)
    {
        const QString path = m_folder + QLatin1Char('/') + file;
        struct statvfs disk = {};
        // When the free space cannot be found out, the check is left out and a full disk shows up
        // as a failed write.
        if (::statvfs(QFile::encodeName(m_folder).constData(), &disk) == 0) {
            const qint64 room = qint64(disk.f_bavail) * qint64(disk.f_frsize);
            // A file of 100 MiB needs at least 164 MiB free.
            if (room - length < kSpareSpace)
                throw Refusal { QStringLiteral("no room for %1 (%2) in %3, which has %4 free")
                                    .arg(file, mebibytes(length), m_folder, mebibytes(room)) };
        }
        // O_EXCL makes the open fail if anything already has this name, so an existing file is
        // never overwritten.
        const int fd = ::open(QFile::encodeName(path).constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // The umask may have narrowed the mode given to open(); fchmod() sets it in full.
        if (fd < 0 || ::fchmod(fd, 0644) != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            if (fd >= 0)
                ::close(fd);
            throw Refusal { QStringLiteral("cannot write %1: %2").arg(path, reason) };
        }
        QByteArray chunk(std::min(length, kChunk), '\0');
        try {
            for (qint64 left = length; left > 0;) {
                const qint64 piece = std::min(left, kChunk);
                if (!read(chunk.data(), piece))
                    throw Refusal { QStringLiteral("the tarball ends within %1").arg(file) };
                // write() may take only part of the piece, and one interrupted by a signal before
                // writing anything is simply repeated.
                for (qint64 written = 0; written < piece;) {
                    const ssize_t n
                        = ::write(fd, chunk.constData() + written, size_t(piece - written));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        throw Refusal { QStringLiteral("cannot write %1: %2")
                                            .arg(path,
                                                QString::fromLocal8Bit(std::strerror(errno))) };
                    written += n;
                }
                left -= piece;
                m_poll();
            }
        } catch (...) {
            ::close(fd);
            // Passes on whatever poll throws as well as a Refusal, once the descriptor is closed.
            throw;
        }
        // Some file systems report a failed write only on close.
        if (::close(fd) != 0)
            throw Refusal { QStringLiteral("cannot write %1: %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(errno))) };
        skipPadding(length);
    }

    void checkSum(const char* header) const
    {
        qint64 sum = 0;
        // The checksum covers the header with its own eight bytes, 148 to 155, counted as blanks.
        for (int i = 0; i < kBlock; ++i)
            sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
        if (numberOf(header + 148, 8) != sum)
            throw Refusal { QStringLiteral("the tarball has a damaged header") };
    }

    // The records of a pax header ("LENGTH key=value\n") that name or size the next entry.
    static void readPax(const QByteArray& content, QByteArray* name, qint64* size)
    {
        qsizetype at = 0;
        while (at < content.size()) {
            const qsizetype space = content.indexOf(' ', at);
            bool ok = false;
            const qsizetype length = space < 0 ? 0 : content.mid(at, space - at).toLongLong(&ok);
            // The length counts the whole record, its own digits, the blank and the line end
            // included. "12 path=abc\n" is 12 bytes long, and the 8 from offset 3 are the record
            // "path=abc".
            if (!ok || length <= space - at || at + length > content.size())
                throw Refusal { QStringLiteral("the tarball has a damaged pax header") };
            const QByteArray record = content.mid(space + 1, at + length - space - 2);
            at += length;
            const qsizetype equals = record.indexOf('=');
            const QByteArray key = record.left(equals);
            const QByteArray value = record.mid(equals + 1);
            if (key == "path") {
                *name = value;
            } else if (key == "size") {
                *size = value.toLongLong(&ok);
                if (!ok || *size < 0)
                    throw Refusal { QStringLiteral("the tarball has a damaged pax header") };
            }
        }
    }

    QString m_tarball;
    QStringList m_files;
    QString m_folder;
    std::function<void()> m_poll;
    gzFile m_gz = nullptr;
    // Unpacked bytes read so far, over all entries.
    qint64 m_total = 0;
    QStringList m_written;
};

} // namespace

Expected<void> unpack(const QString& tarball, const QStringList& files, const QString& folder,
    const std::function<void()>& poll)
{
    // Only a Refusal becomes an error value. An exception from poll goes on to the caller, after
    // the destructor has closed the archive.
    try {
        Unpacker unpacker(tarball, files, folder, poll);
        unpacker.run();
        return {};
    } catch (const Refusal& refusal) {
        return Unexpected { refusal.reason };
    }
}

} // namespace PackageTarball
