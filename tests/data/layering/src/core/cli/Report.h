// Allowed: down to support and base.
#include "core/support/Settings.h"
#include "core/base/Clean.h"
