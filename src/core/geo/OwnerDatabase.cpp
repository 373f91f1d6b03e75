#include "OwnerDatabase.h"

#include "OwnerIndex.h"
#include "core/geo/DataFile.h"
#include "core/geo/GeoDatabase.h"
#include "core/support/Places.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/mman.h>

namespace {

using namespace OwnerIndex;

// Far more than the owners of every address take; a larger file is no index of ours.
constexpr quint64 kLargestFile = quint64(1) << 30;

quint32 u32At(const uchar* at)
{
    return qFromLittleEndian<quint32>(at);
}

quint64 u64At(const uchar* at)
{
    return qFromLittleEndian<quint64>(at);
}

// The last index in [begin, end) whose entry is at most the address (isAtMost(i)), or -1 when
// there is none; the entries are sorted. Without branches on the data, which are random.
template <typename IsAtMost> qint64 lastAtMost(quint64 begin, quint64 end, IsAtMost isAtMost)
{
    if (begin >= end)
        return -1;
    quint64 base = begin;
    quint64 count = end - begin;
    while (count > 1) {
        const quint64 half = count / 2;
        base = isAtMost(base + half) ? base + half : base;
        count -= half;
    }
    return isAtMost(base) ? qint64(base) : -1;
}

// Asks for the cache lines of size bytes at "at" at once, so that a binary search over them
// waits for memory once rather than at every step.
void prefetch(const uchar* at, quint64 size)
{
    for (quint64 offset = 0; offset < size; offset += 64)
        __builtin_prefetch(at + offset);
}

Unexpected damagedIndex(const QString& indexFile, const QString& why)
{
    return Unexpected {
        QStringLiteral("the owner database %1 is damaged: %2").arg(indexFile, why)
    };
}

} // namespace

OwnerDatabase::OwnerDatabase(const QString& indexFile, Reading reading)
{
    m_availability = open(indexFile, reading);
    if (!m_availability) {
        if (m_whole)
            ::munmap(m_whole, static_cast<size_t>(m_wholeSize));
        m_whole = nullptr;
        m_file.reset();
        m_summaries.clear();
    }
}

OwnerDatabase::~OwnerDatabase()
{
    if (m_whole)
        ::munmap(m_whole, static_cast<size_t>(m_wholeSize));
}

Expected<void> OwnerDatabase::open(const QString& indexFile, Reading reading)
{
    bool missing = false;
    Expected<DataFile> file = DataFile::open(indexFile, &missing);
    if (!file) {
        if (missing)
            return Unexpected { QStringLiteral("no owner database at %1").arg(indexFile) };
        return Unexpected {
            QStringLiteral("the owner database %1 cannot be read: %2").arg(indexFile, file.error())
        };
    }
    const auto damaged = [&indexFile](const QString& why) { return damagedIndex(indexFile, why); };
    const auto unreadable = [&indexFile](int error) {
        return Unexpected { QStringLiteral("the owner database %1 cannot be read: %2")
                                .arg(indexFile, QString::fromLocal8Bit(std::strerror(error))) };
    };
    // Into "into", or why not.
    const auto read = [&](quint64 offset, void* into, quint64 length) -> Expected<void> {
        const qint64 got = file.value().readAt(offset, into, length);
        if (got < 0)
            return unreadable(errno);
        if (quint64(got) < length)
            return damaged(QStringLiteral("it shrank from %1 to %2 bytes while it was read")
                               .arg(file.value().size())
                               .arg(offset + quint64(got)));
        return {};
    };
    const quint64 size = file.value().size();
    if (size < kHeaderSize)
        return damaged(QStringLiteral("it is %1 bytes long, shorter than its header").arg(size));
    if (size > kLargestFile)
        return damaged(
            QStringLiteral("it is %1 bytes long, longer than any owner index").arg(size));
    uchar headerOnly[kHeaderSize];
    const uchar* header = headerOnly;
    if (reading == Reading::Whole) {
        // Read once into memory of its own, not mapped: a file cut short under a mapping of it
        // (as cp over it does) would end the program with SIGBUS at the next lookup.
        void* whole = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE,
            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (whole == MAP_FAILED)
            return unreadable(errno);
        m_whole = static_cast<uchar*>(whole);
        m_wholeSize = size;
        if (Expected<void> done = read(0, m_whole, size); !done)
            return done;
        ::mprotect(whole, static_cast<size_t>(size), PROT_READ);
        header = m_whole;
    } else if (Expected<void> done = read(0, headerOnly, kHeaderSize); !done) {
        return done;
    }

    if (Expected<void> sound = readHeader(indexFile, header, size); !sound)
        return sound;

    // The summaries, searched at every lookup, are in memory either way.
    const std::pair<const Section*, const uchar**> summaries[] = {
        { &m_ipv4.topSummary, &m_ipv4.topSummaryBytes },
        { &m_ipv4.summary, &m_ipv4.summaryBytes },
        { &m_ipv6.topSummary, &m_ipv6.topSummaryBytes },
        { &m_ipv6.summary, &m_ipv6.summaryBytes },
    };
    if (reading == Reading::Whole) {
        for (const auto& [from, bytes] : summaries)
            *bytes = m_whole + from->offset;
        return {};
    }
    quint64 summariesSize = 0;
    for (const auto& [from, bytes] : summaries)
        summariesSize += from->size;
    m_summaries.resize(qsizetype(summariesSize));
    auto* next = reinterpret_cast<uchar*>(m_summaries.data());
    for (const auto& [from, bytes] : summaries) {
        if (Expected<void> done = read(from->offset, next, from->size); !done)
            return done;
        *bytes = next;
        next += from->size;
    }
    m_file.emplace(std::move(file).value());
    return {};
}

Expected<void> OwnerDatabase::readHeader(
    const QString& indexFile, const uchar* header, quint64 size)
{
    const auto damaged = [&indexFile](const QString& why) { return damagedIndex(indexFile, why); };
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return damaged(QStringLiteral("it is not an owner index"));
    const quint32 format = u32At(header + Field::kFormatVersion);
    if (format != kFormatVersion) {
        return Unexpected { QStringLiteral("the owner database %1 has format %2, but this "
                                           "program reads format %3: build it anew")
                                .arg(indexFile)
                                .arg(format)
                                .arg(kFormatVersion) };
    }
    const quint32 headerSize = u32At(header + Field::kHeaderSize);
    if (headerSize != kHeaderSize)
        return damaged(
            QStringLiteral("its header size is %1, not %2").arg(headerSize).arg(kHeaderSize));
    const quint64 recordedSize = u64At(header + Field::kFileSize);
    if (recordedSize != size)
        return damaged(QStringLiteral("it is %1 bytes long, but its header says %2")
                           .arg(size)
                           .arg(recordedSize));

    // Whether count items of itemSize bytes at the offset in the header field lie in the file.
    const auto section = [&](qsizetype field, quint64 count, quint64 itemSize, Section* into) {
        const quint64 offset = u64At(header + field);
        if (offset < kHeaderSize || offset > size || count > (size - offset) / itemSize)
            return false;
        *into = { offset, count * itemSize };
        return true;
    };
    const auto family = [&](const char* name, qsizetype countField, qsizetype topField,
                            qsizetype summaryField, qsizetype rangesField, quint32 addressSize,
                            quint32 recordSize, Family* sections) -> Expected<void> {
        sections->count = u32At(header + countField);
        const quint64 summaryCount = (sections->count + kFanout - 1) / kFanout;
        const quint64 topCount = (summaryCount + kFanout - 1) / kFanout;
        if (!section(topField, topCount, addressSize, &sections->topSummary))
            return damaged(QStringLiteral("its %1 top summary lies outside the file")
                               .arg(QLatin1String(name)));
        if (!section(summaryField, summaryCount, addressSize, &sections->summary))
            return damaged(
                QStringLiteral("its %1 summary lies outside the file").arg(QLatin1String(name)));
        if (!section(rangesField, sections->count, recordSize, &sections->ranges))
            return damaged(
                QStringLiteral("its %1 ranges lie outside the file").arg(QLatin1String(name)));
        return {};
    };
    Expected<void> why = family("IPv4", Field::kIpv4Count, Field::kIpv4TopSummary,
        Field::kIpv4Summary, Field::kIpv4Ranges, kIpv4AddressSize, kIpv4RecordSize, &m_ipv4);
    if (why) {
        why = family("IPv6", Field::kIpv6Count, Field::kIpv6TopSummary, Field::kIpv6Summary,
            Field::kIpv6Ranges, kIpv6AddressSize, kIpv6RecordSize, &m_ipv6);
    }
    if (!why)
        return why;
    if (!section(Field::kStrings, u64At(header + Field::kStringsSize), 1, &m_strings))
        return damaged(QStringLiteral("its organisations lie outside the file"));
    const auto* version = reinterpret_cast<const char*>(header + Field::kDataVersion);
    const void* end = std::memchr(version, '\0', kDataVersionSize);
    if (!end)
        return damaged(QStringLiteral("its data version has no end"));
    m_dataVersion = QString::fromUtf8(version, static_cast<const char*>(end) - version);
    return {};
}

QString OwnerDatabase::dataVersion() const
{
    return m_dataVersion;
}

Expected<void> OwnerDatabase::checkKnownOwner() const
{
    if (!m_availability)
        return m_availability;
    const std::optional<Owner> google = lookup(QStringLiteral("8.8.8.8"));
    if (!google || google->asNumber != 15169)
        return Unexpected { QStringLiteral("it gives 8.8.8.8 %1, not AS 15169")
                                .arg(google ? QStringLiteral("AS %1").arg(google->asNumber)
                                            : QStringLiteral("no owner")) };
    return {};
}

QString OwnerDatabase::defaultIndexFile()
{
    return userIndexIsSound() ? userIndexFile() : installedIndexFile();
}

bool OwnerDatabase::userIndexIsSound(QString* passedOver)
{
    const QString user = userIndexFile();
    if (!QFileInfo::exists(user))
        return false;
    // Checked once a run while the file stays the same: the data in use are asked for at
    // start, by the report or the window and by --version, and the check reads the index.
    static QString checkedIdentity;
    static Expected<void> checked;
    const QString identity = DataFile::identity(user);
    if (identity.isEmpty() || identity != checkedIdentity) {
        checked = OwnerDatabase(user, Reading::OnDemand).checkKnownOwner();
        checkedIdentity = identity;
    }
    const Expected<void> sound = checked;
    if (!sound && passedOver) {
        // The line names the file once.
        QString why = sound.error();
        const QString named = QStringLiteral("the owner database %1 ").arg(user);
        if (why.startsWith(named))
            why = QStringLiteral("it ") + why.mid(named.size());
        *passedOver = QStringLiteral("the owner index %1 is passed over for the installed one: %2")
                          .arg(user, why);
    }
    return bool(sound);
}

QString OwnerDatabase::installedIndexFile()
{
    return gBrindlewickGlobals::FS_GetResourcesFolder() + QLatin1Char('/')
        + QLatin1String(kFolderName) + QLatin1Char('/') + QLatin1String(kIndexFileName);
}

QString OwnerDatabase::userIndexFile()
{
    return GeoDatabase::userDataFolder() + QLatin1Char('/')
        + QLatin1String(GeoDatabase::kCurrentLinkName) + QLatin1Char('/')
        + QLatin1String(kFolderName) + QLatin1Char('/') + QLatin1String(kIndexFileName);
}

std::optional<Owner> OwnerDatabase::lookup(const QString& address) const
{
    if (!m_availability)
        return std::nullopt;
    Address parsed;
    if (!parseAddress(address, &parsed))
        return std::nullopt;
    if (!parsed.ipv6)
        return lookupIpv4(static_cast<quint32>(parsed.low));
    // An IPv4 address written as IPv6 (::ffff:a.b.c.d) is owned as the IPv4 one.
    if (parsed.high == 0 && (parsed.low >> 32) == 0xffff)
        return lookupIpv4(static_cast<quint32>(parsed.low));
    return lookupIpv6(parsed.high, parsed.low);
}

const uchar* OwnerDatabase::bytesAt(
    const Section& section, quint64 offset, quint64 length, QByteArray* scratch) const
{
    if (offset > section.size || length > section.size - offset)
        return nullptr;
    if (m_whole)
        return m_whole + section.offset + offset;
    scratch->resize(qsizetype(length));
    const qint64 got = m_file->readAt(section.offset + offset, scratch->data(), length);
    return got == qint64(length) ? reinterpret_cast<const uchar*>(scratch->constData()) : nullptr;
}

namespace {

// The last range of the family that starts at or before the address (atMost(start)), or
// nullptr: through the top summary, kFanout entries of the summary and the kFanout ranges
// that rangesAt(first, count) gives (nullptr when it cannot). A damaged file may give a wrong
// answer, but every index stays within its section.
template <typename Family, typename AtMost, typename RangesAt>
const uchar* lastRangeAtMost(
    const Family& family, quint32 addressSize, quint32 recordSize, AtMost atMost, RangesAt rangesAt)
{
    const quint64 summaryCount = (family.count + kFanout - 1) / kFanout;
    const quint64 topCount = (summaryCount + kFanout - 1) / kFanout;
    const qint64 top = lastAtMost(
        0, topCount, [&](quint64 i) { return atMost(family.topSummaryBytes + i * addressSize); });
    if (top < 0)
        return nullptr;
    const quint64 firstEntry = quint64(top) * kFanout;
    const quint64 endEntry = std::min(summaryCount, firstEntry + kFanout);
    prefetch(family.summaryBytes + firstEntry * addressSize, (endEntry - firstEntry) * addressSize);
    const qint64 entry = lastAtMost(firstEntry, endEntry,
        [&](quint64 i) { return atMost(family.summaryBytes + i * addressSize); });
    if (entry < 0)
        return nullptr;
    const quint64 firstRange = quint64(entry) * kFanout;
    const quint64 rangeCount = std::min(family.count, firstRange + kFanout) - firstRange;
    const uchar* ranges = rangesAt(firstRange, rangeCount);
    if (!ranges)
        return nullptr;
    prefetch(ranges, rangeCount * recordSize);
    const qint64 range
        = lastAtMost(0, rangeCount, [&](quint64 i) { return atMost(ranges + i * recordSize); });
    return range < 0 ? nullptr : ranges + quint64(range) * recordSize;
}

} // namespace

std::optional<Owner> OwnerDatabase::lookupIpv4(quint32 address) const
{
    QByteArray scratch;
    const uchar* record = lastRangeAtMost(
        m_ipv4, kIpv4AddressSize, kIpv4RecordSize,
        [address](const uchar* start) { return u32At(start) <= address; },
        [&](quint64 first, quint64 count) {
            return bytesAt(
                m_ipv4.ranges, first * kIpv4RecordSize, count * kIpv4RecordSize, &scratch);
        });
    if (!record || address > u32At(record + kIpv4AddressSize))
        return std::nullopt;
    return ownerAt(record + 2 * kIpv4AddressSize, &scratch);
}

std::optional<Owner> OwnerDatabase::lookupIpv6(quint64 high, quint64 low) const
{
    // Whether the address at "at" (upper, lower half) is at most high:low.
    const auto atMost = [high, low](const uchar* at) {
        const quint64 atHigh = u64At(at);
        return atHigh < high || (atHigh == high && u64At(at + 8) <= low);
    };
    QByteArray scratch;
    const uchar* record = lastRangeAtMost(
        m_ipv6, kIpv6AddressSize, kIpv6RecordSize, atMost, [&](quint64 first, quint64 count) {
            return bytesAt(
                m_ipv6.ranges, first * kIpv6RecordSize, count * kIpv6RecordSize, &scratch);
        });
    if (!record)
        return std::nullopt;
    const uchar* end = record + kIpv6AddressSize;
    if (!(u64At(end) > high || (u64At(end) == high && u64At(end + 8) >= low)))
        return std::nullopt;
    return ownerAt(record + 2 * kIpv6AddressSize, &scratch);
}

std::optional<Owner> OwnerDatabase::ownerAt(
    const uchar* asNumberAndOrganisation, QByteArray* scratch) const
{
    // Both fields are read before scratch is read into again.
    Owner owner;
    owner.asNumber = u32At(asNumberAndOrganisation);
    // A string that would run past the table (a damaged file) leaves the name empty; one that
    // cannot be read (a file cut short since it was opened) leaves no owner.
    const quint64 offset = u32At(asNumberAndOrganisation + 4);
    if (offset + 2 > m_strings.size)
        return owner;
    const uchar* lengthBytes = bytesAt(m_strings, offset, 2, scratch);
    if (!lengthBytes)
        return std::nullopt;
    const quint64 length = qFromLittleEndian<quint16>(lengthBytes);
    if (length > m_strings.size - offset - 2)
        return owner;
    const uchar* name = bytesAt(m_strings, offset + 2, length, scratch);
    if (!name)
        return std::nullopt;
    owner.organisation
        = QString::fromUtf8(reinterpret_cast<const char*>(name), static_cast<qsizetype>(length));
    return owner;
}
