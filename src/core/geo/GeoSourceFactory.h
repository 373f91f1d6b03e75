#pragma once

#include <QString>

class GeoSource;
class QObject;

// Which geolocation source the program uses: the command line's choices, empty when not given.
struct GeoSettings {
    // "HOST[:PORT]" of a NetGeo server (--netgeo); when empty, the build setting kNetGeoServer.
    QString netgeo;
    // One database file for both address families (--geo-db); when empty, the installed files.
    QString geoDatabase;
};

// A NetGeo client when a server is configured, else the local database source. A server text
// that cannot be read (check it first with NetGeoServer::parse) gives the local source too.
GeoSource* makeGeoSource(const GeoSettings& settings, QObject* parent = nullptr);
