#include "OwnerIndex.h"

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

__extension__ using Uint128 = unsigned __int128;

template <typename Unit> unsigned unitAt(const Unit* text, qsizetype i)
{
    return static_cast<std::make_unsigned_t<Unit>>(text[i]);
}

// The value of each hexadecimal digit, 16 for every other character below 128.
constexpr std::array<quint8, 128> kHexValues = [] {
    std::array<quint8, 128> values {};
    for (unsigned unit = 0; unit < 128; ++unit) {
        values[unit] = unit >= '0' && unit <= '9' ? quint8(unit - '0')
            : unit >= 'a' && unit <= 'f'          ? quint8(unit - 'a' + 10)
            : unit >= 'A' && unit <= 'F'          ? quint8(unit - 'A' + 10)
                                                  : quint8(16);
    }
    return values;
}();

unsigned hexValue(unsigned unit)
{
    return unit < 128 ? kHexValues[unit] : 16;
}

// The value of the digit at "at", or 10 and more for anything else (also at the end).
template <typename Unit> unsigned digitAt(const Unit* at, const Unit* end)
{
    return at < end ? static_cast<std::make_unsigned_t<Unit>>(*at) - 48u : 10u;
}

template <typename Unit> bool parseIpv4(const Unit* text, qsizetype size, quint32* value)
{
    const Unit* at = text;
    const Unit* const end = text + size;
    quint32 result = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at == end || unitAt(at, 0) != '.')
                return false;
            ++at;
        }
        unsigned number = digitAt(at, end);
        if (number > 9)
            return false;
        ++at;
        if (const unsigned second = digitAt(at, end); second <= 9) {
            if (number == 0)
                return false; // a leading zero
            number = number * 10 + second;
            ++at;
            if (const unsigned third = digitAt(at, end); third <= 9) {
                number = number * 10 + third;
                ++at;
                if (number > 255)
                    return false;
            }
        }
        result = (result << 8) | number;
    }
    if (at != end)
        return false;
    *value = result;
    return true;
}

template <typename Unit>
bool parseIpv6(const Unit* text, qsizetype size, quint64* high, quint64* low)
{
    std::array<quint16, 8> groups {};
    int count = 0;
    int gap = -1;
    qsizetype i = 0;
    if (size >= 1 && unitAt(text, 0) == ':') {
        if (size < 2 || unitAt(text, 1) != ':')
            return false;
        gap = 0;
        i = 2;
    }
    while (i < size) {
        if (count == 8)
            return false;
        const qsizetype begin = i;
        unsigned value = 0;
        unsigned digit = 0;
        while (i < size && i - begin < 4 && (digit = hexValue(unitAt(text, i))) < 16) {
            value = value * 16 + digit;
            ++i;
        }
        if (i == begin)
            return false;
        if (i < size && unitAt(text, i) == '.') {
            quint32 tail = 0;
            if (count > 6 || !parseIpv4(text + begin, size - begin, &tail))
                return false;
            groups[count++] = static_cast<quint16>(tail >> 16);
            groups[count++] = static_cast<quint16>(tail & 0xffff);
            break;
        }
        groups[count++] = static_cast<quint16>(value);
        if (i == size)
            break;
        if (unitAt(text, i) != ':')
            return false;
        ++i;
        if (i < size && unitAt(text, i) == ':') {
            if (gap >= 0)
                return false;
            gap = count;
            ++i;
        } else if (i == size) {
            return false;
        }
    }
    if (gap < 0 ? count != 8 : count > 7)
        return false;
    std::array<quint16, 8> full {};
    if (gap < 0) {
        full = groups;
    } else {
        std::copy(groups.begin(), groups.begin() + gap, full.begin());
        std::copy(groups.begin() + gap, groups.begin() + count, full.end() - (count - gap));
    }
    quint64 upper = 0;
    quint64 lower = 0;
    for (int g = 0; g < 4; ++g) {
        upper = (upper << 16) | full[g];
        lower = (lower << 16) | full[g + 4];
    }
    *high = upper;
    *low = lower;
    return true;
}

template <typename Unit> bool parseUnits(const Unit* text, qsizetype size, Address* address)
{
    quint32 value = 0;
    if (parseIpv4(text, size, &value)) {
        *address = Address { false, 0, value };
        return true;
    }
    Address result;
    result.ipv6 = true;
    if (!parseIpv6(text, size, &result.high, &result.low))
        return false;
    *address = result;
    return true;
}

template <typename Value> struct Range {
    Value start = 0;
    Value end = 0;
    quint32 asNumber = 0;
    quint32 organisation = 0;
};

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
    std::stable_sort(
        ranges.begin(), ranges.end(), [](const Range<Value>& a, const Range<Value>& b) {
            return a.start < b.start || (a.start == b.start && a.end > b.end);
        });
    std::vector<Range<Value>> result;
    result.reserve(ranges.size());
    // The ranges begun at or before cursor that may still hold it, the latest last.
    std::vector<Range<Value>> open;
    Value cursor = 0;
    const Value maximum = static_cast<Value>(~Value(0));
    // Hands out the open ranges' addresses from cursor up to before limit (or all of them).
    const auto flush = [&](bool bounded, Value limit) {
        while (!open.empty()) {
            const Range<Value> top = open.back();
            if (top.end < cursor) {
                open.pop_back();
                continue;
            }
            if (bounded && cursor >= limit)
                return;
            const Value last = bounded && top.end >= limit ? limit - 1 : top.end;
            append(result, Range<Value> { cursor, last, top.asNumber, top.organisation });
            if (last == maximum) {
                open.clear();
                return;
            }
            cursor = last + 1;
        }
    };
    for (const Range<Value>& range : ranges) {
        flush(true, range.start);
        cursor = range.start;
        open.push_back(range);
    }
    flush(false, 0);
    return result;
}

// The organisations, each once, as the string table of the index.
class Strings {
public:
    bool add(QByteArrayView organisation, quint32* offset)
    {
        if (organisation.size() > 0xffff)
            return false;
        const auto found = m_offsets.constFind(
            QByteArray::fromRawData(organisation.data(), organisation.size()));
        if (found != m_offsets.cend()) {
            *offset = found.value();
            return true;
        }
        if (m_table.size() + 2 + organisation.size() > qsizetype(0xffffffffu))
            return false;
        *offset = static_cast<quint32>(m_table.size());
        char length[2];
        qToLittleEndian(static_cast<quint16>(organisation.size()), length);
        m_table.append(length, sizeof length);
        m_table.append(organisation);
        m_offsets.insert(organisation.toByteArray(), *offset);
        return true;
    }
    const QByteArray& table() const { return m_table; }

private:
    QHash<QByteArray, quint32> m_offsets;
    QByteArray m_table;
};

// The fields of one CSV line: views of the line, or of unquoted[i] where a field held "".
struct CsvFields {
    std::array<QByteArrayView, 4> views;
    std::array<QByteArray, 4> unquoted;
    int count = 0;
};

// Splits one CSV line into four fields (RFC 4180 quoting, "" for a quote within quotes);
// false for bad quoting or another number of fields.
bool splitCsvLine(QByteArrayView line, CsvFields* fields)
{
    fields->count = 0;
    qsizetype i = 0;
    while (true) {
        if (fields->count == 4)
            return false;
        const int n = fields->count++;
        if (i < line.size() && line[i] == '"') {
            const qsizetype begin = ++i;
            bool escaped = false;
            while (true) {
                if (i >= line.size())
                    return false;
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        escaped = true;
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            const QByteArrayView quoted = line.sliced(begin, i - begin);
            ++i; // the closing quote
            if (i < line.size() && line[i] != ',')
                return false;
            if (escaped) {
                QByteArray& text = fields->unquoted[n];
                text = quoted.toByteArray();
                text.replace("\"\"", "\"");
                fields->views[n] = text;
            } else {
                fields->views[n] = quoted;
            }
        } else {
            const qsizetype comma = line.indexOf(',', i);
            const qsizetype end = comma < 0 ? line.size() : comma;
            fields->views[n] = line.sliced(i, end - i);
            if (fields->views[n].contains('"'))
                return false;
            i = end;
        }
        if (i >= line.size())
            return fields->count == 4;
        ++i; // the comma
    }
}

bool parseAsNumber(QByteArrayView text, quint32* value)
{
    if (text.isEmpty() || text.size() > 10)
        return false;
    quint64 number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + static_cast<quint64>(c - '0');
    }
    if (number > 0xffffffffu)
        return false;
    *value = static_cast<quint32>(number);
    return true;
}

template <typename Value> Value valueOf(const Address& address)
{
    if constexpr (std::is_same_v<Value, quint32>)
        return static_cast<quint32>(address.low);
    else
        return (static_cast<Uint128>(address.high) << 64) | address.low;
}

// Reads one CSV file of ranges of one family (ipv6 or not).
template <typename Value>
bool readCsv(const QString& path, bool ipv6, Strings* strings, std::vector<Range<Value>>* ranges,
    QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const QString family = ipv6 ? QStringLiteral("IPv6") : QStringLiteral("IPv4");
    CsvFields csv;
    const auto& fields = csv.views;
    qsizetype position = 0;
    qsizetype lineNumber = 0;
    while (position < bytes.size()) {
        ++lineNumber;
        qsizetype newline = bytes.indexOf('\n', position);
        if (newline < 0)
            newline = bytes.size();
        QByteArrayView line = QByteArrayView(bytes).sliced(position, newline - position);
        position = newline + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const auto bad = [&](const QString& why) {
            *error = QStringLiteral("%1 line %2: %3").arg(path).arg(lineNumber).arg(why);
            return false;
        };
        if (!splitCsvLine(line, &csv)) {
            // A heading line, should a later version of the data bring one.
            if (lineNumber == 1 && line.startsWith("ip_range_start"))
                continue;
            return bad(QStringLiteral("not four fields (range start, range end, AS number, "
                                      "organisation)"));
        }
        Address start;
        Address end;
        if (!parseAddress(QLatin1StringView(fields[0].data(), fields[0].size()), &start)
            || start.ipv6 != ipv6)
            return bad(QStringLiteral("the range start \"%1\" is not an %2 address")
                           .arg(QString::fromUtf8(fields[0].data(), fields[0].size()), family));
        if (!parseAddress(QLatin1StringView(fields[1].data(), fields[1].size()), &end)
            || end.ipv6 != ipv6)
            return bad(QStringLiteral("the range end \"%1\" is not an %2 address")
                           .arg(QString::fromUtf8(fields[1].data(), fields[1].size()), family));
        Range<Value> range;
        range.start = valueOf<Value>(start);
        range.end = valueOf<Value>(end);
        if (range.end < range.start)
            return bad(QStringLiteral("the range ends before it starts"));
        if (!parseAsNumber(fields[2], &range.asNumber))
            return bad(QStringLiteral("the AS number \"%1\" is not a number from 0 to 4294967295")
                           .arg(QString::fromUtf8(fields[2].data(), fields[2].size())));
        if (!strings->add(fields[3], &range.organisation))
            return bad(QStringLiteral("the organisations are too long for the index"));
        ranges->push_back(range);
    }
    return true;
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

void putAddress(QByteArray& image, qsizetype offset, Uint128 value)
{
    putU64(image, offset, static_cast<quint64>(value >> 64));
    putU64(image, offset + 8, static_cast<quint64>(value));
}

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

bool parseAddress(QAnyStringView text, Address* address)
{
    return text.visit([address](auto view) {
        if constexpr (std::is_same_v<decltype(view), QStringView>)
            return parseUnits(view.utf16(), view.size(), address);
        else
            return parseUnits(view.data(), view.size(), address);
    });
}

bool build(const QString& ipv4Csv, const QString& ipv6Csv, const QString& indexFile,
    const QString& dataVersion, QString* error)
{
    QString why;
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QByteArray version = dataVersion.toUtf8();
    if (version.size() >= kDataVersionSize || version.contains('\0'))
        return fail(QStringLiteral("the data version \"%1\" is longer than %2 bytes")
                        .arg(dataVersion)
                        .arg(kDataVersionSize - 1));

    Strings strings;
    std::vector<Range<quint32>> ipv4;
    std::vector<Range<Uint128>> ipv6;
    if (!readCsv(ipv4Csv, false, &strings, &ipv4, &why)
        || !readCsv(ipv6Csv, true, &strings, &ipv6, &why))
        return fail(why);
    ipv4 = disjoint(std::move(ipv4));
    ipv6 = disjoint(std::move(ipv6));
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
    return true;
}

} // namespace OwnerIndex
