#pragma once

#include "core/base/Expected.h"

// The parts of the program that bring libraries of their own, each a module in
// Places::moduleFolder() loaded when it is first used, so that a report or --version never
// waits for libraries it does not use: the desktop application, the map's painting, the NetGeo
// client and the enciphered preferences.
namespace Modules {

inline constexpr char kDesktop[] = "hopscope-desktop.so";
inline constexpr char kPaint[] = "hopscope-paint.so";
inline constexpr char kNetGeo[] = "hopscope-netgeo.so";
inline constexpr char kPrefs[] = "hopscope-prefs.so";

// The address of function name of module: taken from the process itself when it holds it
// already (a test linked with the module's library, a module loaded with the window), else
// from module, loaded now and kept to the end. Why not, when neither has it.
Expected<void*> find(const char* module, const char* name);

// find for a function of type Function, declared in the module's header.
template <typename Function> Expected<Function*> function(const char* module, const char* name)
{
    const Expected<void*> found = find(module, name);
    if (!found)
        return Unexpected { found.error() };
    return reinterpret_cast<Function*>(found.value());
}

} // namespace Modules
