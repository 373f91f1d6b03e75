#include "Modules.h"

#include "core/support/Places.h"

#include <QFile>
#include <QHash>

#include <dlfcn.h>

namespace Modules {

Expected<void*> find(const char* module, const char* name)
{
    // One thread uses this: the program's own.
    static QHash<QByteArray, void*> found;
    const QByteArray key = QByteArray(module) + '/' + name;
    if (void* known = found.value(key))
        return known;
    void* function = ::dlsym(RTLD_DEFAULT, name);
    if (!function) {
        const QString path = Places::moduleFolder() + QLatin1Char('/') + QLatin1String(module);
        // Local, as the desktop module always was: what it defines stays its own.
        void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return Unexpected {
                QStringLiteral("cannot load %1: %2").arg(path, QString::fromLocal8Bit(::dlerror()))
            };
        function = ::dlsym(handle, name);
        if (!function)
            return Unexpected { QStringLiteral("%1 has no %2").arg(path, QLatin1String(name)) };
    }
    found.insert(key, function);
    return function;
}

} // namespace Modules
