#include "RecordFields.h"

#include "core/probe/IpAddress.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

RecordFields::RecordFields(QJsonObject object, AddressCache* addresses)
    : m_object(std::move(object))
    , m_addresses(addresses)
{
}

RecordFields::RecordFields(
    QJsonObject object, const RecordFields* parent, QStringView key, qsizetype index)
    : m_object(std::move(object))
    , m_parent(parent)
    , m_key(key)
    , m_index(index)
    , m_addresses(parent->m_addresses)
{
}

QString RecordFields::path() const
{
    if (!m_parent)
        return {};
    QString path = m_parent->path(m_key);
    if (m_index >= 0)
        path += QStringLiteral("[%1]").arg(m_index);
    return path;
}

QString RecordFields::path(QStringView key) const
{
    const QString base = path();
    return base.isEmpty() ? key.toString() : base + QLatin1Char('.') + key.toString();
}

bool RecordFields::has(QStringView key) const
{
    return !present(key).isUndefined();
}

QJsonValue RecordFields::present(QStringView key) const
{
    const QJsonValue value = m_object.value(key);
    return value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
}

void RecordFields::fail(QStringView key, const QString& why) const
{
    throw BadField { path(key), why };
}

void RecordFields::wrongKind(QStringView key, const QJsonValue& value, const char* kind) const
{
    fail(key,
        QStringLiteral("%1 where %2 belongs").arg(RecordText::kindOf(value), QLatin1String(kind)));
}

std::optional<double> RecordFields::number(QStringView key) const
{
    const QJsonValue value = present(key);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isDouble())
        wrongKind(key, value, "a number");
    return value.toDouble();
}

std::optional<qint64> RecordFields::integer(QStringView key) const
{
    const std::optional<double> value = number(key);
    if (!value)
        return std::nullopt;
    // Beyond 2^53 a double holds no exact whole number anyway.
    if (*value != std::floor(*value) || std::fabs(*value) > 9007199254740992.0)
        fail(key, QStringLiteral("%1 where a whole number belongs").arg(*value));
    return qint64(*value);
}

std::optional<QString> RecordFields::text(QStringView key) const
{
    const QJsonValue value = present(key);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isString())
        wrongKind(key, value, "a string");
    return value.toString();
}

std::optional<bool> RecordFields::boolean(QStringView key) const
{
    const QJsonValue value = present(key);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isBool())
        wrongKind(key, value, "true or false");
    return value.toBool();
}

QJsonArray RecordFields::array(QStringView key) const
{
    const QJsonValue value = present(key);
    if (value.isUndefined())
        return {};
    if (!value.isArray())
        wrongKind(key, value, "an array");
    return value.toArray();
}

std::optional<RecordFields> RecordFields::child(QStringView key) const
{
    const QJsonValue value = present(key);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isObject())
        wrongKind(key, value, "an object");
    return RecordFields(value.toObject(), this, key, -1);
}

std::optional<double> RecordFields::figure(QStringView key) const
{
    const QJsonValue value = present(key);
    if (value.isUndefined())
        return std::nullopt;
    if (value.isDouble())
        return value.toDouble();
    if (!value.isString())
        wrongKind(key, value, "a number");
    bool isNumber = false;
    const double figure = value.toString().trimmed().toDouble(&isNumber);
    if (!isNumber || !std::isfinite(figure))
        fail(key, QStringLiteral("\"%1\" where a number belongs").arg(value.toString().left(40)));
    return figure;
}

std::optional<qint64> RecordFields::wholeFigure(QStringView key) const
{
    const std::optional<double> value = figure(key);
    if (!value)
        return std::nullopt;
    if (*value != std::floor(*value) || std::fabs(*value) > 1e9)
        fail(key, QStringLiteral("%1 where a whole number belongs").arg(*value));
    return qint64(*value);
}

std::optional<QString> RecordFields::address(QStringView key) const
{
    const std::optional<QString> written = text(key);
    if (!written || written->isEmpty())
        return written;
    QString canonical;
    if (m_addresses) {
        const auto known = m_addresses->constFind(*written);
        if (known != m_addresses->constEnd())
            canonical = *known;
    }
    if (canonical.isEmpty()) {
        canonical = RecordText::canonicalAddress(*written);
        if (m_addresses && !canonical.isEmpty())
            m_addresses->insert(*written, canonical);
    }
    if (canonical.isEmpty())
        fail(key, QStringLiteral("\"%1\" is no address").arg(written->left(60)));
    return canonical;
}

std::optional<QString> RecordFields::textOrNumber(QStringView key) const
{
    const QJsonValue value = present(key);
    if (value.isUndefined())
        return std::nullopt;
    if (value.isString())
        return value.toString();
    if (!value.isDouble())
        wrongKind(key, value, "a number or a string");
    const double number = value.toDouble();
    if (number == std::floor(number) && std::fabs(number) < 1e15)
        return QString::number(qint64(number));
    return QString::number(number);
}

QDateTime RecordFields::isoTime(QStringView key) const
{
    const std::optional<QString> written = text(key);
    if (!written)
        return {};
    const QDateTime time = RecordText::isoTime(*written);
    if (!time.isValid())
        fail(key, QStringLiteral("\"%1\" is no time").arg(written->left(40)));
    return time;
}

RecordFields RecordFields::element(const QJsonArray& array, QStringView key, qsizetype index) const
{
    const QJsonValue value = array.at(index);
    if (!value.isObject())
        fail(QStringLiteral("%1[%2]").arg(key).arg(index),
            QStringLiteral("%1 where an object belongs").arg(RecordText::kindOf(value)));
    return RecordFields(value.toObject(), this, key, index);
}

namespace RecordText {

QString kindOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("true or false");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

QString canonicalAddress(const QString& text)
{
    const IpAddress address(text.trimmed());
    if (address.family() == IpAddress::Family::V6) {
        const QByteArray bytes = address.toBytes();
        static const QByteArray mapped("\0\0\0\0\0\0\0\0\0\0\xff\xff", 12);
        if (bytes.startsWith(mapped)) {
            const auto* v4 = reinterpret_cast<const unsigned char*>(bytes.constData() + 12);
            return IpAddress(IpAddress::Family::V4, v4).toString();
        }
    }
    return address.toString();
}

QString unreachableMark(int code, bool ipv6)
{
    if (ipv6) {
        switch (code) {
        case 0:
            return QStringLiteral("!N");
        case 1:
            return QStringLiteral("!X");
        case 2:
            return QStringLiteral("!S");
        case 3:
            return QStringLiteral("!H");
        case 4:
            return {};
        default:
            return QStringLiteral("!%1").arg(code);
        }
    }
    switch (code) {
    case 0:
    case 6:
    case 11:
        return QStringLiteral("!N");
    case 1:
    case 7:
    case 12:
        return QStringLiteral("!H");
    case 2:
        return QStringLiteral("!P");
    case 3:
        return {};
    case 4:
        return QStringLiteral("!F");
    case 5:
        return QStringLiteral("!S");
    case 9:
    case 10:
    case 13:
        return QStringLiteral("!X");
    case 14:
        return QStringLiteral("!V");
    case 15:
        return QStringLiteral("!C");
    default:
        return QStringLiteral("!%1").arg(code);
    }
}

QDateTime isoTime(const QString& text)
{
    // Qt reads milliseconds at most: a longer fraction (Trippy's nanoseconds) is cut to them.
    static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
    QString trimmed = text.trimmed();
    trimmed.replace(fraction, QStringLiteral("\\1"));
    QDateTime time = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!time.isValid())
        return {};
    // A time without its offset is taken as UTC, as every format here writes it.
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    return time.toUTC();
}

QDateTime unixTime(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

} // namespace RecordText
