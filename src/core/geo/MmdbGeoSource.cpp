/*
 * Answers queued addresses from memory-mapped database files, one at a time. The constructor opens
 * the files and settles which one serves each address family; when none opens, queueing does
 * nothing. Otherwise startNextLookup takes the first address and posts answer to the event loop,
 * which looks it up, emits GotLocation and starts the next one. The generation counter ties a
 * posted answer to its lookup, so one overtaken by Close or by a newer lookup returns without a
 * signal.
 */
#include "MmdbGeoSource.h"

#include "core/base/ErrorConvention.h"
#include "core/base/Log.h"
#include "core/geo/DataFile.h"

#include <QFile>
#include <QMetaObject>

#include <maxminddb.h>

#include <charconv>

using namespace gBrindlewickGlobals;

namespace {

QString textValue(MMDB_entry_s& entry, const char* key)
{
    MMDB_entry_data_s data {};
    if (MMDB_get_value(&entry, &data, key, nullptr) != MMDB_SUCCESS || !data.has_data
        || data.type != MMDB_DATA_TYPE_UTF8_STRING)
        return {};
    // Not NUL-terminated: the text is data_size bytes long.
    return QString::fromUtf8(data.utf8_string, static_cast<qsizetype>(data.data_size));
}

// A float is formatted as a float: 0.1f gives "0.1", while widened to double first it would give
// "0.10000000149011612".
template <typename Number> QString decimal(Number value)
{
    // The shortest decimal text that reads back as the stored value, never with an exponent.
    if (value == 0)
        value = 0; // no "-0"
    char text[64];
    const std::to_chars_result result
        = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed);
    // Without an exponent a very small double can need more than 64 characters; to_chars then
    // reports an error and the text stays empty.
    if (result.ec != std::errc())
        return {};
    return QString::fromLatin1(text, result.ptr - text);
}

QString numberValue(MMDB_entry_s& entry, const char* key)
{
    MMDB_entry_data_s data {};
    if (MMDB_get_value(&entry, &data, key, nullptr) != MMDB_SUCCESS || !data.has_data)
        return {};
    // The type tells which union member the library filled, so no other may be read; a value of
    // any other type, an integer too, gives an empty text.
    switch (data.type) {
    case MMDB_DATA_TYPE_FLOAT:
        return decimal(data.float_value);
    case MMDB_DATA_TYPE_DOUBLE:
        return decimal(data.double_value);
    default:
        return {};
    }
}

bool holdsIpv6(const MMDB_s* database)
{
    return database && database->metadata.ip_version == 6;
}

} // namespace

// MMDB_close frees what the handle holds but not the struct itself, which open allocates with new.
void MmdbGeoSource::Closer::operator()(MMDB_s* database) const
{
    MMDB_close(database);
    delete database;
}

MmdbGeoSource::Database MmdbGeoSource::open(const QString& path)
{
    if (path.isEmpty())
        return {};
    const Expected<DataFile> file = DataFile::open(path);
    if (!file) {
        Application_Log(
            QStringLiteral("Geolocation database %1 not opened: %2").arg(path, file.error()));
        return {};
    }
    Database database(new MMDB_s {});
    const int status = MMDB_open(
        QFile::encodeName(file.value().openedName()).constData(), MMDB_MODE_MMAP, database.get());
    if (status != MMDB_SUCCESS) {
        // MMDB_open leaves nothing to close when it fails.
        delete database.release();
        Application_Log(QStringLiteral("Geolocation database %1 not opened: %2")
                            .arg(path, QString::fromUtf8(MMDB_strerror(status))));
        return {};
    }
    return database;
}

MmdbGeoSource::MmdbGeoSource(const GeoDatabasePaths& paths, QObject* parent)
    : GeoSource(parent)
{
    m_ipv4 = open(paths.ipv4);
    // One path for both families is opened once, and m_ipv6 stays null.
    if (paths.ipv6 != paths.ipv4)
        m_ipv6 = open(paths.ipv6);
    m_forIpv4 = m_ipv4.get();
    // Also taken when a separate IPv6 file failed to open. If the IPv4 file holds no IPv6
    // addresses, the library reports an error and lookup leaves the five texts empty.
    m_forIpv6 = m_ipv6 ? m_ipv6.get() : m_ipv4.get();
    // An IPv6 database can answer for IPv4 addresses too, if it holds them.
    if (!m_forIpv4 && holdsIpv6(m_forIpv6))
        m_forIpv4 = m_forIpv6;
    if (!m_forIpv4 && !m_forIpv6) {
        QString places = paths.ipv4;
        if (paths.ipv6 != paths.ipv4)
            places += QStringLiteral(" and ") + paths.ipv6;
        // Set only when neither family has a database; one usable file is enough to take
        // addresses.
        m_availability
            = Unexpected { QStringLiteral("no geolocation database found; looked in ") + places };
    }
}

MmdbGeoSource::~MmdbGeoSource() = default;

void MmdbGeoSource::QueueLocation(const QString& address)
{
    Guarded(CatchWay::Silent, "MGS/QL", [&] {
        if (!m_availability)
            return;
        locations.append(address);
        if (!busy)
            startNextLookup();
    });
}

void MmdbGeoSource::Close()
{
    // The posted call still runs, but finds another generation and returns. The queue and busy are
    // left as they are, for the owner to reset.
    Guarded(CatchWay::Silent, "MGS/C", [&] { ++m_generation; });
}

GeoLocation MmdbGeoSource::lookup(const QString& address) const
{
    GeoLocation location;
    location.target = address;
    const MMDB_s* database = address.contains(QLatin1Char(':')) ? m_forIpv6 : m_forIpv4;
    if (!database || address.contains(QChar()))
        return location;
    int addressError = 0;
    int databaseError = MMDB_SUCCESS;
    MMDB_lookup_result_s result
        = MMDB_lookup_string(database, address.toUtf8().constData(), &addressError, &databaseError);
    // After an address error the database error is left unset: check them in this order.
    if (addressError != 0 || databaseError != MMDB_SUCCESS || !result.found_entry)
        return location;
    // Each value is read on its own, so a missing key empties only its own text.
    location.city = textValue(result.entry, "city");
    location.state = textValue(result.entry, "state1");
    location.country = textValue(result.entry, "country_code");
    location.latitude = numberValue(result.entry, "latitude");
    location.longitude = numberValue(result.entry, "longitude");
    return location;
}

void MmdbGeoSource::startNextLookup()
{
    if (locations.isEmpty()) {
        busy = false;
        return;
    }
    currentlocation = locations.takeFirst();
    busy = true;
    const quint64 generation = ++m_generation;
    // A posted call, not a timer: the answer comes from the event loop at once.
    QMetaObject::invokeMethod(
        this, [this, generation] { answer(generation); }, Qt::QueuedConnection);
}

void MmdbGeoSource::answer(quint64 generation)
{
    Guarded(CatchWay::Silent, "MGS/A", [&] {
        // A Close, or a reset of the fields by the owner, dropped this lookup.
        if (generation != m_generation || !busy)
            return;
        const GeoLocation location = lookup(currentlocation);
        // busy is still true during the signal, so an address the receiver queues is only appended
        // and gets its turn below.
        emit GotLocation(location.target, location.city, location.state, location.country,
            location.latitude, location.longitude);
        // The receiver may have closed this object or started another lookup itself.
        if (generation != m_generation)
            return;
        busy = false;
        if (!locations.isEmpty())
            startNextLookup();
    });
}
