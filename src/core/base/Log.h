#pragma once

#include "core/base/LogFile.h"

#include <QString>

namespace gBrindlewickGlobals {

// Appends "date time - message" to the diagnostic log, when the user has switched it on.
// Opening and closing the log are in LogFile.h.
void Application_Log(const QString& message);

} // namespace gBrindlewickGlobals
