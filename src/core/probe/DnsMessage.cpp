#include "DnsMessage.h"

#include <algorithm>

namespace {

constexpr int kHeaderSize = 12;
constexpr quint16 kFlagReply = 0x8000;
constexpr quint16 kOpcodeMask = 0x7800;
constexpr quint16 kFlagRecursionDesired = 0x0100;
constexpr quint16 kRcodeMask = 0x000f;
constexpr quint16 kRcodeNoError = 0;
constexpr quint16 kRcodeNameError = 3;
// A name is at most 255 bytes on the wire, a label 63.
constexpr int kMostNameBytes = 255;
constexpr int kMostLabelBytes = 63;
// CNAMEs followed from the question to its PTR record.
constexpr int kMostAliases = 8;

using Labels = QList<QByteArray>;

bool sameName(const Labels& a, const Labels& b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](const QByteArray& x, const QByteArray& y) {
               return x.compare(y, Qt::CaseInsensitive) == 0;
           });
}

Labels labelsOf(const QByteArray& dotted)
{
    Labels labels = dotted.split('.');
    labels.removeAll(QByteArray());
    return labels;
}

// Reads a message from its start, every step checked against its end.
class Reader {
public:
    explicit Reader(QByteArrayView message)
        : m_message(message)
    {
    }

    qsizetype offset() const { return m_offset; }
    void skipTo(qsizetype offset) { m_offset = offset; }
    bool fits(qsizetype bytes) const { return bytes >= 0 && m_offset + bytes <= m_message.size(); }

    std::optional<quint16> u16()
    {
        if (!fits(2))
            return std::nullopt;
        const auto high = static_cast<unsigned char>(m_message[m_offset]);
        const auto low = static_cast<unsigned char>(m_message[m_offset + 1]);
        m_offset += 2;
        return static_cast<quint16>(high << 8 | low);
    }

    bool skip(qsizetype bytes)
    {
        if (!fits(bytes))
            return false;
        m_offset += bytes;
        return true;
    }

    // A name, compressed or not. A pointer must point before itself, so that none loops; the
    // name ends where its first pointer or its root label is.
    std::optional<Labels> name()
    {
        Labels labels;
        int wireBytes = 1;
        qsizetype at = m_offset;
        qsizetype resume = -1;
        while (true) {
            if (at >= m_message.size())
                return std::nullopt;
            const auto length = static_cast<unsigned char>(m_message[at]);
            if ((length & 0xc0) == 0xc0) {
                if (at + 1 >= m_message.size())
                    return std::nullopt;
                const qsizetype target
                    = (length & 0x3f) << 8 | static_cast<unsigned char>(m_message[at + 1]);
                if (target >= at)
                    return std::nullopt;
                if (resume < 0)
                    resume = at + 2;
                at = target;
                continue;
            }
            // 0x40 and 0x80 are label types that were never taken up.
            if (length > kMostLabelBytes)
                return std::nullopt;
            if (length == 0) {
                m_offset = resume >= 0 ? resume : at + 1;
                return labels;
            }
            wireBytes += 1 + length;
            if (wireBytes > kMostNameBytes || at + 1 + length > m_message.size())
                return std::nullopt;
            labels.append(m_message.sliced(at + 1, length).toByteArray());
            at += 1 + length;
        }
    }

private:
    QByteArrayView m_message;
    qsizetype m_offset = 0;
};

struct Record {
    Labels owner;
    quint16 type = 0;
    // The name a PTR or CNAME record holds.
    Labels target;
};

// The records of the answer section, or nothing when one of them does not parse.
std::optional<QList<Record>> answers(Reader& reader, int count)
{
    QList<Record> records;
    for (int i = 0; i < count; ++i) {
        Record record;
        const std::optional<Labels> owner = reader.name();
        const std::optional<quint16> type = reader.u16();
        const std::optional<quint16> klass = reader.u16();
        if (!owner || !type || !klass || !reader.skip(4))
            return std::nullopt;
        const std::optional<quint16> length = reader.u16();
        if (!length || !reader.fits(*length))
            return std::nullopt;
        const qsizetype end = reader.offset() + *length;
        record.owner = *owner;
        record.type = *type;
        if (*klass == DnsMessage::kClassIn
            && (*type == DnsMessage::kTypePtr || *type == DnsMessage::kTypeCname)) {
            const std::optional<Labels> target = reader.name();
            if (!target || reader.offset() > end)
                return std::nullopt;
            record.target = *target;
            records.append(record);
        }
        reader.skipTo(end);
    }
    return records;
}

// The PTR record's name for question, through its CNAMEs; none when there is no such record.
std::optional<Labels> ptrTarget(const QList<Record>& records, Labels owner)
{
    for (int aliases = 0; aliases <= kMostAliases; ++aliases) {
        const Record* alias = nullptr;
        for (const Record& record : records) {
            if (!sameName(record.owner, owner))
                continue;
            if (record.type == DnsMessage::kTypePtr)
                return record.target;
            alias = &record;
        }
        if (!alias)
            return std::nullopt;
        owner = alias->target;
    }
    return std::nullopt;
}

} // namespace

QByteArray DnsMessage::ptrName(const IpAddress& address)
{
    const QByteArray bytes = address.toBytes();
    QByteArray name;
    if (address.family() == IpAddress::Family::V4) {
        for (qsizetype i = bytes.size() - 1; i >= 0; --i)
            name += QByteArray::number(static_cast<unsigned char>(bytes[i])) + '.';
        return name + "in-addr.arpa";
    }
    if (address.family() == IpAddress::Family::V6) {
        static constexpr char kHex[] = "0123456789abcdef";
        for (qsizetype i = bytes.size() - 1; i >= 0; --i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            name += kHex[byte & 0xf];
            name += '.';
            name += kHex[byte >> 4];
            name += '.';
        }
        return name + "ip6.arpa";
    }
    return {};
}

QByteArray DnsMessage::ptrQuery(quint16 id, const QByteArray& name)
{
    QByteArray query;
    const auto add16 = [&query](quint16 value) {
        query += static_cast<char>(value >> 8);
        query += static_cast<char>(value & 0xff);
    };
    add16(id);
    add16(kFlagRecursionDesired);
    add16(1);
    add16(0);
    add16(0);
    add16(0);
    for (const QByteArray& label : labelsOf(name)) {
        query += static_cast<char>(std::min<qsizetype>(label.size(), kMostLabelBytes));
        query += label.left(kMostLabelBytes);
    }
    query += '\0';
    add16(kTypePtr);
    add16(kClassIn);
    return query;
}

std::optional<PtrReply> DnsMessage::readPtrReply(
    QByteArrayView datagram, quint16 id, const QByteArray& name)
{
    if (datagram.size() < kHeaderSize)
        return std::nullopt;
    Reader reader(datagram);
    const quint16 replyId = *reader.u16();
    const quint16 flags = *reader.u16();
    const quint16 questions = *reader.u16();
    const quint16 answerCount = *reader.u16();
    reader.skip(4);
    if (replyId != id || !(flags & kFlagReply) || (flags & kOpcodeMask) != 0 || questions != 1)
        return std::nullopt;
    const std::optional<Labels> question = reader.name();
    const std::optional<quint16> type = reader.u16();
    const std::optional<quint16> klass = reader.u16();
    if (!question || !sameName(*question, labelsOf(name)) || type != kTypePtr || klass != kClassIn)
        return std::nullopt;

    const quint16 rcode = flags & kRcodeMask;
    if (rcode == kRcodeNameError)
        return PtrReply { PtrReply::Kind::NoName, {} };
    if (rcode != kRcodeNoError)
        return PtrReply { PtrReply::Kind::ServerFailure, {} };
    const std::optional<QList<Record>> records = answers(reader, answerCount);
    if (!records)
        return PtrReply { PtrReply::Kind::NoName, {} };
    const std::optional<Labels> target = ptrTarget(*records, *question);
    if (!target || target->isEmpty())
        return PtrReply { PtrReply::Kind::NoName, {} };
    return PtrReply { PtrReply::Kind::Name, presentationName(*target) };
}

QString DnsMessage::presentationName(const QList<QByteArray>& labels)
{
    QString text;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('.');
        for (const char byte : labels.at(i)) {
            const auto value = static_cast<unsigned char>(byte);
            if (byte == '.' || byte == '\\') {
                text += QLatin1Char('\\');
                text += QLatin1Char(byte);
            } else if (value > 0x20 && value < 0x7f) {
                text += QLatin1Char(byte);
            } else {
                text += QStringLiteral("\\%1").arg(value, 3, 10, QLatin1Char('0'));
            }
        }
    }
    return text;
}
