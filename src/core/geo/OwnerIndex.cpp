/*
 * Turns two CSV files of address ranges into one index image, put together in memory and then
 * written out. build reads both files into one shared string table, lets disjoint settle the
 * overlaps within each family, and has layOut fix the offset of every range section before a byte
 * is placed. The image is created zero-filled at its final size, so header fields, records and
 * strings are simply copied in at their offsets. A failure before the final commit returns its
 * reason and leaves the existing index alone.
 */
#include "OwnerIndex.h"

#include "OwnerIndexCsv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <vector>

namespace OwnerIndex {

namespace {

// Ranges must arrive in ascending order, since only the last one is considered for a join.
// Comparing organisations by offset works because Strings gives equal names one offset. For one
// owner, 10-19 and 20-30 become 10-30.
template <typename Value> void append(std::vector<Range<Value>>& ranges, const Range<Value>& range)
{
    if (!ranges.empty()) {
        Range<Value>& last = ranges.back();
        if (last.end + 1 == range.start && last.asNumber == range.asNumber
            && last.organisation == range.organisation) {
            last.end = range.end;
            return;
        }
    }
    ranges.push_back(range);
}

// Sorted, disjoint ranges: where ranges overlap, the one that starts later (of two that start
// together, the shorter) holds the shared addresses, and what is left of the other after it
// still counts. Neighbours of the same owner are joined.
template <typename Value> std::vector<Range<Value>> disjoint(std::vector<Range<Value>> ranges)
{
    // Of ranges that start together the longest comes first, so the shorter is pushed later and
    // ends up on top. Being stable, the sort keeps identical ranges in file order, and the later
    // one wins.
    std::stable_sort(
        ranges.begin(), ranges.end(), [](const Range<Value>& a, const Range<Value>& b) {
            return a.start < b.start || (a.start == b.start && a.end > b.end);
        });
    std::vector<Range<Value>> result;
    result.reserve(ranges.size());
    // The ranges begun at or before cursor that may still hold it, the latest last.
    std::vector<Range<Value>> open;
    // Addresses below cursor are settled: handed out, or held by no range.
    Value cursor = 0;
    const Value maximum = static_cast<Value>(~Value(0));
    // Hands out the open ranges' addresses from cursor up to before limit (or all of them).
    const auto flush = [&](bool bounded, Value limit) {
        // The top range started last, so it owns the addresses from cursor on. With A 10-50 and B
        // 20-30, the flush before B hands out A 10-19; the final one hands out B 20-30, drops B
        // once cursor is 31, and gives A the rest, 31-50.
        while (!open.empty()) {
            const Range<Value> top = open.back();
            if (top.end < cursor) {
                open.pop_back();
                continue;
            }
            if (bounded && cursor >= limit)
                return;
            // limit - 1 cannot wrap below 0, because cursor is below limit here.
            const Value last = bounded && top.end >= limit ? limit - 1 : top.end;
            append(result, Range<Value> { cursor, last, top.asNumber, top.organisation });
            // Beyond the highest address last + 1 would wrap to 0, and the loop would hand out
            // addresses again from the start.
            if (last == maximum) {
                open.clear();
                return;
            }
            cursor = last + 1;
        }
    };
    for (const Range<Value>& range : ranges) {
        flush(true, range.start);
        // Skips addresses that no range holds, when the open ranges ran out before this start.
        cursor = range.start;
        open.push_back(range);
    }
    flush(false, 0);
    return result;
}

void putU32(QByteArray& image, qsizetype offset, quint32 value)
{
    qToLittleEndian(value, image.data() + offset);
}

void putU64(QByteArray& image, qsizetype offset, quint64 value)
{
    qToLittleEndian(value, image.data() + offset);
}

void putAddress(QByteArray& image, qsizetype offset, quint32 value)
{
    putU32(image, offset, value);
}

// The upper half comes first although each half is little-endian, so the 16 bytes are not one
// little-endian number and must be read as two uint64 values.
void putAddress(QByteArray& image, qsizetype offset, Uint128 value)
{
    putU64(image, offset, static_cast<quint64>(value >> 64));
    putU64(image, offset + 8, static_cast<quint64>(value));
}

// Rounds up to a multiple: 428 becomes 4096, and 4096 stays as it is.
qsizetype alignedTo(qsizetype offset, qsizetype alignment)
{
    return (offset + alignment - 1) / alignment * alignment;
}

// Where the sections of one address family lie in the file.
struct Layout {
    qsizetype topSummary = 0;
    qsizetype summary = 0;
    qsizetype ranges = 0;
};

// Places the sections of count ranges at *end and moves it past them.
Layout layOut(qsizetype* end, qsizetype count, quint32 addressSize, quint32 recordSize)
{
    Layout layout;
    layout.topSummary = *end;
    // Entry counts round up, so a last group that is not full still gets its entry. For 1000 IPv4
    // ranges from offset 160, 4 top entries take 16 bytes and the summary starts at 176; its 63
    // entries end at 428, so the ranges start at 4096 and *end becomes 20096.
    layout.summary
        = layout.topSummary + (count + kFanout * kFanout - 1) / (kFanout * kFanout) * addressSize;
    layout.ranges = alignedTo(layout.summary + (count + kFanout - 1) / kFanout * addressSize, 4096);
    *end = layout.ranges + count * recordSize;
    return layout;
}

template <typename Value>
void writeRanges(QByteArray& image, const Layout& layout, const std::vector<Range<Value>>& ranges,
    quint32 addressSize, quint32 recordSize)
{
    for (qsizetype i = 0; i < qsizetype(ranges.size()); ++i) {
        const Range<Value>& range = ranges[i];
        // Every 256th range goes into both summaries: range 256 is entry 1 of the top summary and
        // entry 16 of the summary.
        if (i % (kFanout * kFanout) == 0)
            putAddress(
                image, layout.topSummary + i / (kFanout * kFanout) * addressSize, range.start);
        if (i % kFanout == 0)
            putAddress(image, layout.summary + i / kFanout * addressSize, range.start);
        const qsizetype at = layout.ranges + i * recordSize;
        putAddress(image, at, range.start);
        putAddress(image, at + addressSize, range.end);
        putU32(image, at + 2 * addressSize, range.asNumber);
        putU32(image, at + 2 * addressSize + 4, range.organisation);
    }
}

} // namespace

Expected<void> build(const QString& ipv4Csv, const QString& ipv6Csv, const QString& indexFile,
    const QString& dataVersion)
{
    const auto fail = [](const QString& reason) { return Unexpected { reason }; };
    const QByteArray version = dataVersion.toUtf8();
    // One byte stays free for the closing NUL, and a NUL inside the text would pass for its end.
    if (version.size() >= kDataVersionSize || version.contains('\0'))
        return fail(QStringLiteral("the data version \"%1\" is longer than %2 bytes")
                        .arg(dataVersion)
                        .arg(kDataVersionSize - 1));

    // Shared by both reads, so an organisation found in both families is stored once. Both reads
    // must be done before the file size is worked out, which needs the finished table.
    Strings strings;
    Expected<std::vector<Range<quint32>>> ipv4Read = readCsv<quint32>(ipv4Csv, false, &strings);
    if (!ipv4Read)
        return fail(ipv4Read.error());
    Expected<std::vector<Range<Uint128>>> ipv6Read = readCsv<Uint128>(ipv6Csv, true, &strings);
    if (!ipv6Read)
        return fail(ipv6Read.error());
    const std::vector<Range<quint32>> ipv4 = disjoint(std::move(ipv4Read).value());
    const std::vector<Range<Uint128>> ipv6 = disjoint(std::move(ipv6Read).value());
    if (ipv4.size() > 0xffffffffu || ipv6.size() > 0xffffffffu)
        return fail(QStringLiteral("too many ranges for the index"));

    // Header, IPv4 summaries and ranges, IPv6 summaries and ranges, strings.
    qsizetype fileSize = kHeaderSize;
    const Layout ipv4Layout
        = layOut(&fileSize, qsizetype(ipv4.size()), kIpv4AddressSize, kIpv4RecordSize);
    const Layout ipv6Layout
        = layOut(&fileSize, qsizetype(ipv6.size()), kIpv6AddressSize, kIpv6RecordSize);
    const qsizetype stringsOffset = fileSize;
    fileSize += strings.table().size();

    // The zero bytes also serve as padding, after the data version and before the aligned range
    // sections.
    QByteArray image(fileSize, '\0');
    std::memcpy(image.data(), kMagic, sizeof kMagic);
    putU32(image, Field::kFormatVersion, kFormatVersion);
    putU32(image, Field::kHeaderSize, kHeaderSize);
    putU64(image, Field::kFileSize, quint64(fileSize));
    putU32(image, Field::kIpv4Count, quint32(ipv4.size()));
    putU32(image, Field::kIpv6Count, quint32(ipv6.size()));
    putU64(image, Field::kIpv4TopSummary, quint64(ipv4Layout.topSummary));
    putU64(image, Field::kIpv4Summary, quint64(ipv4Layout.summary));
    putU64(image, Field::kIpv4Ranges, quint64(ipv4Layout.ranges));
    putU64(image, Field::kIpv6TopSummary, quint64(ipv6Layout.topSummary));
    putU64(image, Field::kIpv6Summary, quint64(ipv6Layout.summary));
    putU64(image, Field::kIpv6Ranges, quint64(ipv6Layout.ranges));
    putU64(image, Field::kStrings, quint64(stringsOffset));
    putU64(image, Field::kStringsSize, quint64(strings.table().size()));
    std::memcpy(image.data() + Field::kDataVersion, version.constData(), version.size());
    writeRanges(image, ipv4Layout, ipv4, kIpv4AddressSize, kIpv4RecordSize);
    writeRanges(image, ipv6Layout, ipv6, kIpv6AddressSize, kIpv6RecordSize);
    std::memcpy(image.data() + stringsOffset, strings.table().constData(), strings.table().size());

    const QString folder = QFileInfo(indexFile).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot make the folder %1").arg(folder));
    // QSaveFile writes to a temporary file and puts it in place of indexFile in commit, so
    // returning earlier discards what was written.
    QSaveFile out(indexFile);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(indexFile, out.errorString()));
    // In pieces of a page: one large write leaves large pages in the page cache, and a reader
    // that touches one byte of such a page maps all of it (2 MB) into its memory.
    constexpr qsizetype kPiece = 4096;
    for (qsizetype at = 0; at < image.size(); at += kPiece) {
        const qsizetype length = std::min(kPiece, image.size() - at);
        if (out.write(image.constData() + at, length) != length)
            return fail(QStringLiteral("cannot write %1: %2").arg(indexFile, out.errorString()));
    }
    if (!out.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(indexFile, out.errorString()));
    return {};
}

} // namespace OwnerIndex
