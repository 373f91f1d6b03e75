// Allowed: the same folder, base spelt from src, Qt, the generated build settings.
#include "Clean.h"
#include "core/base/Clean.h"
#include "HopscopeConfig.h"
#include <QString>
