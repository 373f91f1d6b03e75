// Allowed: support may use base.
#include "core/base/Clean.h"
#include "../base/Clean.h"
#  include <core/admin/Installer.h>
