#pragma once

#include <QString>

// The text rules the parsers share: 1-based fields, Trim of white space, Val of a leading number.
namespace Text {

// Removes blanks, tabs, carriage returns and line feeds at both ends.
QString Trim(const QString& text);
// Removes blanks (spaces only) at both ends.
QString TrimBlanks(const QString& text);
// Field n (from 1) of text split at separator; empty beyond the last separator.
QString NthField(const QString& text, const QString& separator, int n);
// The decimal number at the start of text, 0 when there is none.
double Val(const QString& text);
// text with every control character (and line or paragraph separator) made a blank, so that
// it cannot break a line or a field, nor reach a terminal as an escape sequence.
QString Plain(const QString& text);

} // namespace Text
