#include "JsonWriter.h"

#include "core/base/Text.h"

#include <QLocale>

#include <cmath>
#include <utility>

void JsonWriter::newLine()
{
    if (m_compact)
        return;
    m_out += '\n';
    m_out.append(QByteArray(2 * m_depth, ' '));
}

void JsonWriter::beforeValue()
{
    // key() has already placed the comma and indent for this member, so its value stays on the
    // same line.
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
    // An empty container gets no line break and comes out as {} or [].
    if (m_hasElement)
        newLine();
    m_out += bracket;
    // The closed container is itself an element of its parent, so one flag serves every depth
    // without a stack.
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
    m_out += m_compact ? "\":" : "\": ";
    m_afterKey = true;
}

void JsonWriter::value(const QString& text)
{
    beforeValue();
    m_out += '"';
    // Runs of ordinary characters go out as UTF-8; the rest one by one, escaped.
    qsizetype run = 0;
    // Writes the characters from run up to end and steps over the one at end: for a"b, flush(1)
    // writes a and sets run to 2, and the last flush(3) writes b.
    const auto flush = [&](qsizetype end) {
        if (end > run)
            m_out += QStringView(text).mid(run, end - run).toUtf8();
        run = end + 1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            flush(i);
            m_out += "\\\"";
        } else if (c == QLatin1Char('\\')) {
            flush(i);
            m_out += "\\\\";
        } else if (c == QLatin1Char('\n')) {
            flush(i);
            m_out += "\\n";
        } else if (c == QLatin1Char('\r')) {
            flush(i);
            m_out += "\\r";
        } else if (c == QLatin1Char('\t')) {
            flush(i);
            m_out += "\\t";
        } else if (Text::IsHidden(c)) {
            // Controls, the separators that end a line in JavaScript and the bidirectional
            // overrides reach the reader as text, never as what they do.
            flush(i);
            m_out += "\\u";
            m_out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0');
        }
    }
    flush(text.size());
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
    // JSON has no notation for infinity or NaN.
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

void JsonWriter::value(quint32 number)
{
    beforeValue();
    m_out += QByteArray::number(number);
}

void JsonWriter::value(quint64 number)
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
