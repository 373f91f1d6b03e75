#pragma once

#include <QByteArray>

#include <functional>

namespace gBrindlewickGlobals {

// The startup sequence, run once by App::Open before the main window exists: the administrator
// prefixes, the About item, the preferences read and written around the splash, and the
// support items examined, installed and started.
void Global_Initialise();

// How the startup runs "ps" and launches an application; tests replace them.
namespace StartupSeams {
extern std::function<QByteArray()> listProcesses;
} // namespace StartupSeams

} // namespace gBrindlewickGlobals

namespace Globals {

// The application's hook, called just before the support lists are looked at; Hopscope
// lists no support items.
void Application_CullInstallData();

} // namespace Globals
