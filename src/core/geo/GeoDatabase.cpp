#include "GeoDatabase.h"

#include "core/support/Places.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <maxminddb.h>

namespace GeoDatabase {

QString folder()
{
    return gBrindlewickGlobals::FS_GetResourcesFolder() + QStringLiteral("/geo");
}

QString userDataFolder()
{
    return Places::applicationFolder() + QStringLiteral("/data");
}

QString userFolder()
{
    return userDataFolder() + QLatin1Char('/') + QLatin1String(kCurrentLinkName)
        + QStringLiteral("/geo");
}

GeoDatabasePaths find(const QString& file)
{
    if (!file.isEmpty())
        return { file, file };
    const QDir user(userFolder());
    const GeoDatabasePaths userCopy { user.filePath(QLatin1String(kIpv4FileName)),
        user.filePath(QLatin1String(kIpv6FileName)) };
    if (check(userCopy.ipv4) && check(userCopy.ipv6))
        return userCopy;
    const QDir geo(folder());
    return { geo.filePath(QLatin1String(kIpv4FileName)),
        geo.filePath(QLatin1String(kIpv6FileName)) };
}

Expected<void> check(const QString& path)
{
    const QFileInfo file(path);
    if (!file.exists())
        return Unexpected { QStringLiteral("no such file") };
    if (!file.isFile() || !file.isReadable())
        return Unexpected { QStringLiteral("not a readable file") };
    MMDB_s database {};
    const int status = MMDB_open(QFile::encodeName(path).constData(), MMDB_MODE_MMAP, &database);
    if (status != MMDB_SUCCESS)
        return Unexpected { QString::fromUtf8(MMDB_strerror(status)) };
    MMDB_close(&database);
    return {};
}

} // namespace GeoDatabase
