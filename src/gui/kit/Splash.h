#pragma once

namespace gBrandingGeneric {

// Shows a new splash window modally and returns when it has closed.
void gSplashScreen();

} // namespace gBrandingGeneric
