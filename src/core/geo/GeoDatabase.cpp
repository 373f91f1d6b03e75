/*
 * Chooses the city database files to open and checks that they can serve. Checking has two stages:
 * check() asks whether a file opens as a database, and checkPlaces() then tries a lookup with the
 * pair. userCopyIsSound() keeps its last result together with the identity of both files, so
 * find() can be called often and the costly check runs again only after a file has changed.
 */
#include "GeoDatabase.h"

#include "core/geo/DataFile.h"
#include "core/geo/MmdbGeoSource.h"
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
    // The path goes through the link, so it stays the same when the link is pointed at another
    // folder.
    return userDataFolder() + QLatin1Char('/') + QLatin1String(kCurrentLinkName)
        + QStringLiteral("/geo");
}

namespace {

GeoDatabasePaths userCopy()
{
    const QDir user(userFolder());
    return { user.filePath(QLatin1String(kIpv4FileName)),
        user.filePath(QLatin1String(kIpv6FileName)) };
}

} // namespace

GeoDatabasePaths find(const QString& file)
{
    // A file given by the caller is returned unchecked, and the user's copy is not looked at.
    if (!file.isEmpty())
        return { file, file };
    if (userCopyIsSound())
        return userCopy();
    const QDir geo(folder());
    return { geo.filePath(QLatin1String(kIpv4FileName)),
        geo.filePath(QLatin1String(kIpv6FileName)) };
}

bool userCopyIsSound(QString* passedOver)
{
    const GeoDatabasePaths paths = userCopy();
    // With neither file there is simply no copy, and passedOver stays as it was. With just one,
    // the check goes on and fails on the other, which is then reported.
    if (!QFileInfo::exists(paths.ipv4) && !QFileInfo::exists(paths.ipv6))
        return false;
    // Checked once a run while the files stay the same, however often the data in use are
    // asked for.
    static QString checkedIdentity;
    static Expected<void> checked;
    const QString identity
        = DataFile::identity(paths.ipv4) + QLatin1Char('|') + DataFile::identity(paths.ipv6);
    // The identity holds at least the bar between its two parts, while checkedIdentity starts
    // empty, so the first call gets here.
    if (identity != checkedIdentity) {
        checked = checkPlaces(paths);
        checkedIdentity = identity;
    }
    const Expected<void> sound = checked;
    // Built from the kept result, so a repeated call gives the reason again without a new check.
    if (!sound && passedOver) {
        *passedOver
            = QStringLiteral("the city database in %1 is passed over for the installed one: %2")
                  .arg(QFileInfo(paths.ipv4).absolutePath(), sound.error());
    }
    return bool(sound);
}

Expected<void> check(const QString& path)
{
    const Expected<DataFile> file = DataFile::open(path);
    if (!file)
        return Unexpected { file.error() };
    MMDB_s database {};
    // Opened through the descriptor's name, so with /proc the library gets the very file that was
    // found to be regular. The DataFile has to stay alive until the call is over, as that name
    // ends with it.
    const int status = MMDB_open(
        QFile::encodeName(file.value().openedName()).constData(), MMDB_MODE_MMAP, &database);
    if (status != MMDB_SUCCESS)
        return Unexpected { QString::fromUtf8(MMDB_strerror(status)) };
    // Reached only after a successful open; on failure MMDB_open releases what it took by itself.
    MMDB_close(&database);
    return {};
}

Expected<void> checkPlaces(const GeoDatabasePaths& paths)
{
    for (const QString& path : { paths.ipv4, paths.ipv6 }) {
        const Expected<void> database = check(path);
        if (!database)
            return Unexpected { QStringLiteral("%1 is no database: %2")
                                    .arg(QFileInfo(path).fileName(), database.error()) };
    }
    const MmdbGeoSource source(paths);
    if (const Expected<void> available = source.availability(); !available)
        return available;
    // A file can be a valid database and still hold other data than places. One that gives 'DE'
    // here, or no country, is turned down with that value in the message.
    const QString country = source.lookup(QStringLiteral("8.8.8.8")).country;
    if (country != QLatin1String("US"))
        return Unexpected {
            QStringLiteral("it places 8.8.8.8 in '%1', not in the US").arg(country)
        };
    return {};
}

} // namespace GeoDatabase
