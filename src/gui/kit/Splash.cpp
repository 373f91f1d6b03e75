#include "Splash.h"

#include "core/base/ErrorConvention.h"
#include "gui/kit/gStartupWindow.h"

#include <memory>

namespace gBrandingGeneric {

using namespace gBrindlewickGlobals;

void gSplashScreen()
{
    Guarded(CatchWay::Ignore, "", [] {
        // Each showing is a new window, so the keys are checked again every time.
        const auto window = std::make_unique<gStartupWindow>();
        window->exec();
    });
}

} // namespace gBrandingGeneric
