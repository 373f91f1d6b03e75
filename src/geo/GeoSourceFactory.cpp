/*
 * Picks the source of geolocation answers: a NetGeo server when the chosen address parses,
 * otherwise the local database that GeoDatabase::find locates from the settings.
 */
#include "GeoSourceFactory.h"

#include "geo/GeoDatabase.h"
#include "geo/GeographicSocket.h"
#include "geo/MmdbGeoSource.h"
#include "geo/NetGeoServer.h"

GeoSource* makeGeoSource(const GeoSettings& settings, QObject* parent)
{
    const QString server
        = settings.netgeo.isEmpty() ? QString::fromUtf8(kNetGeoServer) : settings.netgeo;
    // A setting of blanks only is not empty, so it replaces the default server and then fails this
    // test: that selects the database.
    if (!server.trimmed().isEmpty()) {
        if (const std::optional<NetGeoServer> netgeo = NetGeoServer::parse(server))
            return new GeographicSocket(netgeo->host, netgeo->port, parent);
    }
    return new MmdbGeoSource(GeoDatabase::find(settings.geoDatabase), parent);
}
