#pragma once

#include <QString>

// The diagnostic log file of the run, below the error convention: it writes with no error
// handling of its own, so that the error convention can write to it. Application_Log (Log.h)
// is the guarded way for everyone else.
namespace gBrindlewickGlobals {

// Opens the log file for appending and makes it the log of the run; false (and no log)
// when it cannot be opened.
bool OpenLogFile(const QString& path);
void CloseLogFile();
bool LogIsOpen();

// Appends "date time - message" when a log is open; whatever fails is thrown to the caller.
void WriteLogLine(const QString& message);

} // namespace gBrindlewickGlobals
