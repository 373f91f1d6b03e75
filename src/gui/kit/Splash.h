#pragma once

namespace gBrindlewickGlobals {

// Set when the startup is over; nothing sets it yet, so the splash always closes on its timer.
extern bool gDoneStartup;

} // namespace gBrindlewickGlobals

namespace gBrandingGeneric {

// Shows a new splash window modally and returns when it has closed.
void gSplashScreen();

} // namespace gBrandingGeneric
