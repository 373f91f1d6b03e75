// Breaks: up to the main window. Allowed: down to the core.
#include "core/cli/Report.h"
#include "gui/mainwindow/Window1.h"
