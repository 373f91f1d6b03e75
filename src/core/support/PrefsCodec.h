#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The records of the preferences body and their value forms. Keys and values are UTF-8;
// lengths count bytes.
namespace gBrindlewickGlobals {

// One record: the key's length, the key, the value's length, the value.
QByteArray Prefs_MakeLine(const QString& key, const QString& value);
// A 32-bit two's-complement number, most significant byte first.
QByteArray Stream_MakeLong(qint32 value);
// The number in the first four bytes of field.
qint32 Stream_ReturnLong(const QByteArray& field);
QString Stream_MakeBoolean(bool value);
// True for "true" in any letter case, false for every other text.
bool Stream_ReturnBoolean(const QString& text);

using PrefsRecordHandler = std::function<void(const QString& key, const QString& value)>;

// Hands every record of body to handler, in order. A length that is negative or reaches past
// the end ends the walk before that record; the result says whether the body ended cleanly.
bool walkPrefsBody(const QByteArray& body, const PrefsRecordHandler& handler);

} // namespace gBrindlewickGlobals
