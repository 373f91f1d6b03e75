// The CSV reading of the owner index: the lines of asn-ipv4.csv and asn-ipv6.csv as ranges.
#include "OwnerIndexCsv.h"

#include "OwnerIndexAddress.h"

#include <QFile>
#include <QtEndian>

#include <array>
#include <type_traits>

namespace OwnerIndex {

namespace {

// The fields of one CSV line: views of the line, or of unquoted[i] where a field held "".
struct CsvFields {
    // Valid only until the next splitCsvLine into the same object, or until the buffer behind the
    // line changes.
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
                // A quoted field must close on its own line, since readCsv cuts at each newline
                // before splitting.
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
                // The copy lives in fields, so the view of it outlasts this call. The field "a
                // ""b"" c" becomes a "b" c.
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
        // After a trailing comma i equals line.size() and the loop runs once more, adding an empty
        // field: a,b,c, counts as four.
        ++i; // the comma
    }
}

// Ten digits are enough for 4294967295, the largest value allowed, and cannot overflow the quint64
// that sums them.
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

// The caller must have checked the family first: for quint32, only low is used, and an IPv6
// address would lose its other bits.
template <typename Value> Value valueOf(const Address& address)
{
    if constexpr (std::is_same_v<Value, quint32>)
        return static_cast<quint32>(address.low);
    else
        return (static_cast<Uint128>(address.high) << 64) | address.low;
}

} // namespace

// The offset given is that of the name's length prefix. A first name of 6 bytes sits at 0 and
// takes 8 bytes, so the next new name gets offset 8. A refused name leaves the table as it was.
bool Strings::add(QByteArrayView organisation, quint32* offset)
{
    if (organisation.size() > 0xffff)
        return false;
    // fromRawData wraps the bytes for the search without copying them; the insertion below makes a
    // copy of its own, because the caller's buffer changes.
    const auto found
        = m_offsets.constFind(QByteArray::fromRawData(organisation.data(), organisation.size()));
    if (found != m_offsets.cend()) {
        *offset = found.value();
        return true;
    }
    // Offsets are kept as uint32, so the table must not outgrow them.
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

// Works through a sliding buffer: bytes holds the part in hand, position the start of the next
// line. Value and ipv6 must agree, quint32 with false and Uint128 with true. The first bad line
// ends the read. Ranges come back in file order and may overlap, which disjoint settles later.
template <typename Value>
Expected<std::vector<Range<Value>>> readCsv(const QString& path, bool ipv6, Strings* strings)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Unexpected { QStringLiteral("cannot read %1: %2").arg(path, file.errorString()) };
    std::vector<Range<Value>> ranges;
    const QString family = ipv6 ? QStringLiteral("IPv6") : QStringLiteral("IPv4");
    CsvFields csv;
    const auto& fields = csv.views;
    qsizetype lineNumber = 0;
    const auto bad = [&](const QString& why) {
        return Unexpected { QStringLiteral("%1 line %2: %3").arg(path).arg(lineNumber).arg(why) };
    };
    // Read a piece at a time: a file of any size costs the ranges it holds, not its bytes.
    QByteArray bytes;
    qsizetype position = 0;
    bool atEnd = false;
    for (;;) {
        qsizetype newline = bytes.indexOf('\n', position);
        if (newline < 0) {
            // Stops an overlong line before more of it is read, so bytes never grows past
            // kLongestCsvLine + kCsvPieceSize. The line has not been counted yet, hence the
            // increment.
            if (bytes.size() - position > kLongestCsvLine) {
                ++lineNumber;
                return bad(QStringLiteral("longer than %1 bytes").arg(kLongestCsvLine));
            }
            if (!atEnd) {
                // Moves the unfinished line to the front, where the search for its newline starts
                // over once the next piece is appended.
                bytes.remove(0, position);
                position = 0;
                const QByteArray piece = file.read(kCsvPieceSize);
                // An empty piece can mean an error or the end of the file, so the error has to be
                // ruled out first.
                if (file.error() != QFileDevice::NoError)
                    return Unexpected {
                        QStringLiteral("cannot read %1: %2").arg(path, file.errorString())
                    };
                atEnd = piece.isEmpty();
                bytes.append(piece);
                continue;
            }
            // After a last line without a newline, position is one past bytes.size(), hence >= and
            // not ==.
            if (position >= bytes.size())
                break;
            newline = bytes.size();
        }
        ++lineNumber;
        if (newline - position > kLongestCsvLine)
            return bad(QStringLiteral("longer than %1 bytes").arg(kLongestCsvLine));
        QByteArrayView line = QByteArrayView(bytes).sliced(position, newline - position);
        // Moved on before the checks, so that each continue below goes to the next line.
        position = newline + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (!splitCsvLine(line, &csv)) {
            // A heading line, should a later version of the data bring one.
            if (lineNumber == 1 && line.startsWith("ip_range_start"))
                continue;
            return bad(QStringLiteral("not four fields (range start, range end, AS number, "
                                      "organisation)"));
        }
        Address start;
        Address end;
        // Latin-1 takes each byte as one character without decoding, so a stray byte just fails to
        // parse. The family is checked too: an IPv6 address in the IPv4 file is a bad line.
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
        // disjoint relies on start not being above end; when both are equal the range holds one
        // address.
        if (range.end < range.start)
            return bad(QStringLiteral("the range ends before it starts"));
        if (!parseAsNumber(fields[2], &range.asNumber))
            return bad(QStringLiteral("the AS number \"%1\" is not a number from 0 to 4294967295")
                           .arg(QString::fromUtf8(fields[2].data(), fields[2].size())));
        if (!strings->add(fields[3], &range.organisation))
            return bad(QStringLiteral("the organisations are too long for the index"));
        ranges.push_back(range);
    }
    return ranges;
}

// The body of readCsv is in this file, so other files can link only against the kinds listed here;
// another Value needs its own line.
template Expected<std::vector<Range<quint32>>> readCsv<quint32>(
    const QString& path, bool ipv6, Strings* strings);
template Expected<std::vector<Range<Uint128>>> readCsv<Uint128>(
    const QString& path, bool ipv6, Strings* strings);

} // namespace OwnerIndex
