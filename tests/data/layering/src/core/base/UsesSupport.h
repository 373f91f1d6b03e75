#include "core/support/Uses.h"
