// Breaks: a folder with no rank.
#include "core/base/Clean.h"
