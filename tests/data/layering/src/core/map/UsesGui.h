#include "core/base/Clean.h"
#include "gui/kit/ListBox.h"
