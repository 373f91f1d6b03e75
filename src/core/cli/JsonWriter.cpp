#include "JsonWriter.h"

#include <QLocale>

#include <cmath>
#include <utility>

void JsonWriter::newLine()
{
    m_out += '\n';
    m_out.append(QByteArray(2 * m_depth, ' '));
}

void JsonWriter::beforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_depth == 0)
        return;
    if (m_hasElement)
        m_out += ',';
    m_hasElement = true;
    newLine();
}

void JsonWriter::open(char bracket)
{
    beforeValue();
    m_out += bracket;
    ++m_depth;
    m_hasElement = false;
}

void JsonWriter::close(char bracket)
{
    --m_depth;
    if (m_hasElement)
        newLine();
    m_out += bracket;
    m_hasElement = true;
}

void JsonWriter::beginObject()
{
    open('{');
}

void JsonWriter::endObject()
{
    close('}');
}

void JsonWriter::beginArray()
{
    open('[');
}

void JsonWriter::endArray()
{
    close(']');
}

void JsonWriter::key(const char* name)
{
    beforeValue();
    m_out += '"';
    m_out += name;
    m_out += "\": ";
    m_afterKey = true;
}

void JsonWriter::value(const QString& text)
{
    beforeValue();
    m_out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8.at(i));
        switch (byte) {
        case '"':
            m_out += "\\\"";
            break;
        case '\\':
            m_out += "\\\\";
            break;
        case '\n':
            m_out += "\\n";
            break;
        case '\r':
            m_out += "\\r";
            break;
        case '\t':
            m_out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                m_out += "\\u00";
                m_out += QByteArray::number(byte, 16).rightJustified(2, '0');
            } else if (byte == 0xe2 && i + 2 < utf8.size() && utf8.at(i + 1) == '\x80'
                && (utf8.at(i + 2) == '\xa8' || utf8.at(i + 2) == '\xa9')) {
                // The two separators that end a line in JavaScript.
                m_out += utf8.at(i + 2) == '\xa8' ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                m_out += char(byte);
            }
        }
    }
    m_out += '"';
}

void JsonWriter::textOrNull(const QString& text)
{
    if (text.isEmpty())
        null();
    else
        value(text);
}

void JsonWriter::value(double number)
{
    if (!std::isfinite(number)) {
        null();
        return;
    }
    beforeValue();
    m_out += QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
}

void JsonWriter::value(std::optional<double> number)
{
    if (number)
        value(*number);
    else
        null();
}

void JsonWriter::value(int number)
{
    beforeValue();
    m_out += QByteArray::number(number);
}

void JsonWriter::value(bool truth)
{
    beforeValue();
    m_out += truth ? "true" : "false";
}

void JsonWriter::null()
{
    beforeValue();
    m_out += "null";
}

QByteArray JsonWriter::take()
{
    m_out += '\n';
    return std::exchange(m_out, {});
}
