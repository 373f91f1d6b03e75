// Allowed: itself, the same folder spelt from src, Qt, the generated build settings.
#include "Clean.h"
#include "core/base/Clean.h"
#include "HopscopeConfig.h"
#include <QString>
