// Allowed: a class's .cpp includes its .h, which includes nothing back.
#include "Clean.h"
