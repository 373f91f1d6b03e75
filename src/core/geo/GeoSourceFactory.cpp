/*
 * Picks the geolocation source: a server from the command line goes before the build setting, and
 * one of blanks alone selects the local database even when the build names a server.
 */
#include "GeoSourceFactory.h"

#include "core/geo/GeoDatabase.h"
#include "core/geo/GeographicSocket.h"
#include "core/geo/MmdbGeoSource.h"
#include "core/geo/NetGeoServer.h"

GeoSource* makeGeoSource(const GeoSettings& settings, QObject* parent)
{
    const QString server
        = settings.netgeo.isEmpty() ? QString::fromUtf8(kNetGeoServer) : settings.netgeo;
    if (!server.trimmed().isEmpty()) {
        if (const std::optional<NetGeoServer> netgeo = NetGeoServer::parse(server))
            return new GeographicSocket(netgeo->host, netgeo->port, parent);
    }
    return new MmdbGeoSource(GeoDatabase::find(settings.geoDatabase), parent);
}
