#pragma once

#include <QString>
#include <QtGlobal>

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
// that cannot be read (check it first with NetGeoServer::parse) gives the local source too, and
// so does a NetGeo module that cannot be loaded (a warning says why).
GeoSource* makeGeoSource(const GeoSettings& settings, QObject* parent = nullptr);

// The NetGeo client (core/netgeo), which needs Qt Network: the netgeo module's entry, which
// makeGeoSource finds by this name (Modules::kNetGeo).
extern "C" GeoSource* hopscope_make_netgeo_source(
    const QString& host, quint16 port, QObject* parent);
