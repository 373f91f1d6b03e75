#include "GeoDatabase.h"

#include "core/support/Places.h"

#include <QDir>

namespace GeoDatabase {

QString folder()
{
    return gBrindlewickGlobals::FS_GetResourcesFolder() + QStringLiteral("/geo");
}

GeoDatabasePaths find(const QString& file)
{
    if (!file.isEmpty())
        return { file, file };
    const QDir geo(folder());
    return { geo.filePath(QLatin1String(kIpv4FileName)),
        geo.filePath(QLatin1String(kIpv6FileName)) };
}

} // namespace GeoDatabase
