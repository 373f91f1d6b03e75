// Breaks: the core includes the windows.
#include "core/base/Clean.h"
#include "gui/kit/ListBox.h"
