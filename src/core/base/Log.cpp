/*
 * Hands each message to WriteLogLine inside Guarded, with one fixed context string.
 */
#include "Log.h"

#include "core/base/ErrorConvention.h"

namespace gBrindlewickGlobals {

void Application_Log(const QString& message)
{
    Guarded(CatchWay::Report, "BWKG/M/AL", [&] { WriteLogLine(message); });
}

} // namespace gBrindlewickGlobals
