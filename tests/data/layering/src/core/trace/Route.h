// Breaks: up to cli. Allowed: down to geo.
#include "core/geo/Place.h"
#include "core/cli/Report.h"
