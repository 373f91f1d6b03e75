#include "GeoSourceFactory.h"

#include "core/geo/GeoDatabase.h"
#include "core/geo/MmdbGeoSource.h"
#include "core/geo/NetGeoServer.h"
#include "core/support/Modules.h"

#include <QDebug>

GeoSource* makeGeoSource(const GeoSettings& settings, QObject* parent)
{
    const QString server
        = settings.netgeo.isEmpty() ? QString::fromUtf8(kNetGeoServer) : settings.netgeo;
    if (!server.trimmed().isEmpty()) {
        if (const std::optional<NetGeoServer> netgeo = NetGeoServer::parse(server)) {
            // The client needs Qt Network: its module is loaded only now.
            const auto make = Modules::function<decltype(hopscope_make_netgeo_source)>(
                Modules::kNetGeo, "hopscope_make_netgeo_source");
            if (make)
                return make.value()(netgeo->host, netgeo->port, parent);
            // A broken installation: said where the user sees it, and the local source serves.
            qWarning().noquote() << "hopscope:" << make.error();
        }
    }
    return new MmdbGeoSource(GeoDatabase::find(settings.geoDatabase), parent);
}
