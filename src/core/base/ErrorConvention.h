#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <source_location>
#include <stdexcept>
#include <utility>

// How a handler's catch block treats an unexpected error: every handler body runs inside
// Guarded, which catches whatever it throws and acts in the way the handler was given.
namespace gBrindlewickGlobals {

enum class CatchWay {
    Report, // through Application_BetaError with the handler's location tag
    Ignore, // through Global_DoNothing
    Beep, // the system beep
    Silent, // nothing at all
};

void Global_DoNothing();

// Shows the error report window when reports are switched on; always writes the error to
// the diagnostic log (when it is on) and to the "hopscope.errors" logging category.
void Application_BetaError(const QString& locationtag);

// Switches Application_BetaError's window on or off (the build setting kShowBetaErrors gives
// the start value; tests switch it).
void setShowBetaErrors(bool on);

// The windows of the program plug in here; the core has no widgets of its own.
void setBetaErrorWindow(std::function<void(const QString& locationtag)> show);
void setBeep(std::function<void()> beep);

// Acts on a caught error in the given way. A handler without a location tag is named by
// where, its file and line ("core/geo/WorldMap.cpp:150").
void handleCaught(CatchWay way, const char* locationtag, const char* what,
    const std::source_location& where = std::source_location::current());

// The name a caught error is logged with: locationtag, or the file and line of where when the
// tag is empty.
QString placeOf(const char* locationtag, const std::source_location& where);

template <typename Body>
void Guarded(CatchWay way, const char* locationtag, Body&& body,
    std::source_location where = std::source_location::current())
{
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& error) {
        handleCaught(way, locationtag, error.what(), where);
    } catch (...) {
        handleCaught(way, locationtag, "unknown error", where);
    }
}

// As Guarded, for a body with a result: a caught error gives fallback.
template <typename Result, typename Body>
Result GuardedValue(CatchWay way, const char* locationtag, Result fallback, Body&& body,
    std::source_location where = std::source_location::current())
{
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& error) {
        handleCaught(way, locationtag, error.what(), where);
    } catch (...) {
        handleCaught(way, locationtag, "unknown error", where);
    }
    return fallback;
}

// A missing object is an error to throw, never undefined behaviour.
template <typename T> T& Require(T* object, const char* what)
{
    if (!object)
        throw std::runtime_error(std::string("missing ") + what);
    return *object;
}

} // namespace gBrindlewickGlobals
