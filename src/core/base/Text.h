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
// Whether c may not reach a person as it is: a C0 or C1 control, DEL, a line or paragraph
// separator, or a bidirectional override or isolate (U+202A to U+202E, U+2066 to U+2069),
// which would reorder the text around it.
bool IsHidden(QChar c);
// text with every hidden character (IsHidden) made a blank, so that it cannot break a line or
// a field, reach a terminal as an escape sequence, nor turn the text around: everything
// printed for a person from outside text goes through it.
QString Plain(const QString& text);

} // namespace Text
