// Allowed: down, spelt from src, beside the file and in angle brackets.
#include "core/base/Clean.h"
#include "../base/Clean.h"
#  include <core/process/Shell.h>
