/*
 * Holds the log as one file and one text stream over it, shared by the whole process. A non-null
 * stream is what "open" means to the other functions.
 */
#include "LogFile.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTextStream>

#include <memory>

namespace gBrindlewickGlobals {

namespace {
std::unique_ptr<QFile> g_logFile;
std::unique_ptr<QTextStream> logfilestream;
} // namespace

void WriteLogLine(const QString& message)
{
    if (!logfilestream)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    *logfilestream << locale.toString(now.date(), QLocale::ShortFormat) << ' '
                   << locale.toString(now.time(), QLocale::LongFormat) << " - " << message << '\n';
    logfilestream->flush();
}

bool OpenLogFile(const QString& path)
{
    // The earlier log goes even when the new path then fails to open.
    CloseLogFile();
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    g_logFile = std::move(file);
    logfilestream = std::make_unique<QTextStream>(g_logFile.get());
    return true;
}

void CloseLogFile()
{
    // The stream goes before the file, because it holds a bare pointer to it and flushes into it
    // when destroyed.
    logfilestream.reset();
    g_logFile.reset();
}

bool LogIsOpen()
{
    return logfilestream != nullptr;
}

} // namespace gBrindlewickGlobals
