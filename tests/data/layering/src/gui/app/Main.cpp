// Allowed: down to both windows of the rank below, and to the kit.
#include "gui/mainwindow/Window1.h"
#include "gui/admin/Password.h"
#include "gui/kit/Button.h"
