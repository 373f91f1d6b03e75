#pragma once

#include "core/probe/MtrPacketProtocol.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// A field of a result that cannot be read, with its path ("result[3].rtt") and why ("a string
// where a number belongs"). The readers of src/core/record throw it, and RouteFileReader
// catches it for each result: it never leaves this folder.
struct BadField {
    QString field;
    QString why;
};

// A JSON object of a result, read field by field with the path of each for messages. A field
// that is missing or null is none; one of the wrong kind throws BadField. The objects inside
// it (child(), element()) refer to it for their path, so they must not outlive it.
class RecordFields {
public:
    // Addresses as written, and their canonical texts: the routes of a file share one text for
    // each address, and each is parsed once.
    using AddressCache = QHash<QString, QString>;

    explicit RecordFields(QJsonObject object, AddressCache* addresses = nullptr);

    // The path of one of its fields ("result[3].rtt"), for messages; made only when needed.
    QString path(QStringView key) const;
    QString path() const;
    bool has(QStringView key) const;
    const QJsonObject& object() const { return m_object; }

    std::optional<double> number(QStringView key) const;
    std::optional<qint64> integer(QStringView key) const;
    std::optional<QString> text(QStringView key) const;
    std::optional<bool> boolean(QStringView key) const;
    // A missing array is empty.
    QJsonArray array(QStringView key) const;
    std::optional<RecordFields> child(QStringView key) const;
    // A number, or a text that holds one (mtr and Trippy write their figures as text).
    std::optional<double> figure(QStringView key) const;
    // A figure that must be a whole number of at most 1e9 (mtr's and Trippy's hop numbers).
    std::optional<qint64> wholeFigure(QStringView key) const;
    // An address in its canonical text, an IPv4 one mapped into IPv6 as IPv4; none when
    // missing, empty when the text is empty.
    std::optional<QString> address(QStringView key) const;
    // A number or a text (Atlas's ids, its err).
    std::optional<QString> textOrNumber(QStringView key) const;
    // A time written as ISO 8601 (RecordText::isoTime); invalid when missing.
    QDateTime isoTime(QStringView key) const;

    [[noreturn]] void fail(QStringView key, const QString& why) const;

    // Element index of array (read from key of this object) as an object.
    RecordFields element(const QJsonArray& array, QStringView key, qsizetype index) const;

private:
    RecordFields(QJsonObject object, const RecordFields* parent, QStringView key, qsizetype index);
    QJsonValue present(QStringView key) const;
    [[noreturn]] void wrongKind(QStringView key, const QJsonValue& value, const char* kind) const;

    QJsonObject m_object;
    // Where it is in its parent: the key of this object, or of the array that holds it at index.
    const RecordFields* m_parent = nullptr;
    QStringView m_key;
    qsizetype m_index = -1;
    AddressCache* m_addresses = nullptr;
};

namespace RecordText {

// "a string", "a number", "an object"...: what a JSON value is, for messages.
QString kindOf(const QJsonValue& value);
// The canonical text of an address, IPv4 for one mapped into IPv6; empty when it is none.
QString canonicalAddress(const QString& text);
// The mark the classic tool prints after the time of an ICMP destination unreachable of this
// code ("!N", "!H", "!X", "!P", ... or "!<code>"), empty for port unreachable (the
// destination's normal answer).
QString unreachableMark(int code, bool ipv6);
// A time as ISO 8601 in UTC ("2026-12-18T12:00:00Z", with any fraction of a second); invalid
// when it is none.
QDateTime isoTime(const QString& text);
QDateTime unixTime(double seconds);

} // namespace RecordText
