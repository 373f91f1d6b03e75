/*
 * Turns settings into length-prefixed records and back. Prefs_MakeLine writes each part behind a
 * length from Stream_MakeLong, and walkPrefsBody reads those lengths with Stream_ReturnLong and
 * hands the decoded pairs to its caller. Both directions share one field width and byte order, so
 * they must change together or existing files no longer read.
 */
#include "PrefsCodec.h"

#include "core/base/ErrorConvention.h"

#include <limits>
#include <stdexcept>

namespace gBrindlewickGlobals {

namespace {

constexpr qsizetype kLengthField = 4;

// Refuses a size above the qint32 range, since the cast would otherwise store a wrong length and
// spoil every record after it.
qint32 lengthOf(const QByteArray& bytes)
{
    if (bytes.size() > std::numeric_limits<qint32>::max())
        throw std::length_error("a record part longer than a length field can say");
    return static_cast<qint32>(bytes.size());
}

} // namespace

// Lengths are taken after the conversion to UTF-8: key "ab" with value "é" gives 00 00 00 02 61 62
// 00 00 00 02 C3 A9.
QByteArray Prefs_MakeLine(const QString& key, const QString& value)
{
    return GuardedValue(CatchWay::Report, "BWKG/M/PML", QByteArray(), [&] {
        const QByteArray keyBytes = key.toUtf8();
        const QByteArray valueBytes = value.toUtf8();
        return Stream_MakeLong(lengthOf(keyBytes)) + keyBytes
            + Stream_MakeLong(lengthOf(valueBytes)) + valueBytes;
    });
}

QByteArray Stream_MakeLong(qint32 value)
{
    return GuardedValue(CatchWay::Report, "BWKG/M/SML", QByteArray(), [&] {
        const auto bits = static_cast<quint32>(value);
        QByteArray field(kLengthField, Qt::Uninitialized);
        // The first byte takes the top eight bits: 258 gives 00 00 01 02, and -1 gives FF FF FF
        // FF.
        for (qsizetype i = 0; i < kLengthField; ++i)
            field[i] = static_cast<char>((bits >> (8 * (kLengthField - 1 - i))) & 0xFFu);
        return field;
    });
}

qint32 Stream_ReturnLong(const QByteArray& field)
{
    return GuardedValue(CatchWay::Report, "BWKG/M/SRL", qint32(0), [&] {
        if (field.size() < kLengthField)
            throw std::length_error("a four-byte number field with fewer than four bytes");
        quint32 bits = 0;
        // Without the cast to quint8, a byte of 0x80 or more could be sign-extended and overwrite
        // the higher bits already gathered.
        for (qsizetype i = 0; i < kLengthField; ++i)
            bits = (bits << 8) | static_cast<quint8>(field.at(i));
        return static_cast<qint32>(bits);
    });
}

QString Stream_MakeBoolean(bool value)
{
    return GuardedValue(CatchWay::Report, "BWKG/M/SMB", QString(),
        [&] { return value ? QStringLiteral("true") : QStringLiteral("false"); });
}

bool Stream_ReturnBoolean(const QString& text)
{
    return GuardedValue(CatchWay::Report, "BWKG/M/SRB", false,
        [&] { return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0; });
}

bool walkPrefsBody(const QByteArray& body, const PrefsRecordHandler& handler)
{
    const qsizetype size = body.size();
    qsizetype p = 0;
    // Takes one length field and the bytes it counts; false when either is not all there.
    const auto take = [&](QByteArray& part) {
        if (size - p < kLengthField)
            return false;
        const qint32 length = Stream_ReturnLong(body.mid(p, kLengthField));
        p += kLengthField;
        // A length of zero is valid and gives an empty part. With 2 bytes left, a length of 9
        // fails here.
        if (length < 0 || length > size - p)
            return false;
        part = body.mid(p, length);
        p += length;
        return true;
    };
    while (p < size) {
        QByteArray key;
        QByteArray value;
        // Both parts must be whole before the handler runs, so it never gets a key without its
        // value; records handed over earlier are not taken back.
        if (!take(key) || !take(value))
            return false;
        handler(QString::fromUtf8(key), QString::fromUtf8(value));
    }
    return true;
}

} // namespace gBrindlewickGlobals
