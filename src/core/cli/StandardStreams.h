#pragma once

#include <QByteArray>
#include <QString>

// What the command line's runs write: messages to standard error, results to standard output.
namespace StandardStreams {

// Writes text to standard error in the locale's encoding, at once.
void say(const QString& text);
// Writes all of bytes to standard output; false with errno set when any of it failed.
bool writeOut(const QByteArray& bytes);

} // namespace StandardStreams
