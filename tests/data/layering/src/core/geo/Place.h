// Breaks: up to trace, which includes geo: a folder cycle.
#include "core/support/Settings.h"
#include "../trace/Route.h"
