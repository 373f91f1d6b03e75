#include "core/support/Reader.h"
