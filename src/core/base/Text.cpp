/*
 * Implements the small text rules as free functions without shared state. The trimming functions
 * move two indexes inwards and copy what lies between; the field and number readers walk forward
 * from the start. Input that does not fit gives an empty text or 0, not an error.
 */
#include "Text.h"

namespace Text {

namespace {
bool isWhite(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r')
        || c == QLatin1Char('\n');
}
} // namespace

QString Trim(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhite(text.at(begin)))
        ++begin;
    // In a text of white space alone begin has already reached end, so this loop does nothing and
    // the result is empty.
    while (end > begin && isWhite(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString TrimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

QString NthField(const QString& text, const QString& separator, int n)
{
    if (n < 1 || separator.isEmpty())
        return {};
    qsizetype start = 0;
    // Each turn skips one field. For field 2 of "a,b,c" start becomes 2, the next separator is at
    // 3, and the result is "b".
    for (int field = 1; field < n; ++field) {
        const qsizetype next = text.indexOf(separator, start);
        if (next < 0)
            return {};
        start = next + separator.size();
    }
    const qsizetype end = text.indexOf(separator, start);
    return end < 0 ? text.mid(start) : text.mid(start, end - start);
}

double Val(const QString& text)
{
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size && text.at(i) == QLatin1Char(' '))
        ++i;
    const qsizetype begin = i;
    if (i < size && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        ++i;
    bool digits = false;
    // isDigit also accepts the digits of other scripts, so the bound keeps this to ASCII.
    while (i < size && text.at(i).isDigit() && text.at(i).unicode() < 128) {
        ++i;
        digits = true;
    }
    if (i < size && text.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < size && text.at(i).isDigit() && text.at(i).unicode() < 128) {
            ++i;
            digits = true;
        }
    }
    if (!digits)
        return 0.0;
    // Only the scanned part is converted: " -12.5ms" gives -12.5, and "12e3" gives 12, as
    // exponents are not read.
    return text.mid(begin, i - begin).toDouble();
}

bool IsHidden(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029
        || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
}

QString Plain(const QString& text)
{
    QString result = text;
    // One character replaces one character, so the length and all positions stay the same.
    for (QChar& c : result)
        if (IsHidden(c))
            c = QLatin1Char(' ');
    return result;
}

} // namespace Text
