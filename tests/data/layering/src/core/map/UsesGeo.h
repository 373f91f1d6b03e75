// Breaks: map and geo have one rank and include nothing of each other.
#include "core/geo/Place.h"
