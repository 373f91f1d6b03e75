/*
 * Writes a line for each listed hop with seven fields parted by tabs: the address, a field that
 * stays empty, city, state, country, latitude and longitude.
 */
#include "ReportFormats.h"

#include "core/base/Text.h"
#include "core/cli/ReportTexts.h"
#include "core/trace/RouteModel.h"

#include <QStringList>

namespace ReportFormats {

QByteArray tsv(const RouteModel& route)
{
    QByteArray out;
    for (const Hop& hop : route.hops()) {
        if (!hop.listed)
            continue;
        const GeoLocation& place = hop.location;
        // A latitude or longitude off the globe is no value.
        const bool onGlobe = !place.outOfRange();
        // Both cases give seven cells, so a hop without a place still has its fields in the same
        // positions.
        const QStringList cells = ReportTexts::located(hop)
            ? QStringList { hop.listedAddress, QString(), place.city, place.state, place.country,
                  onGlobe ? place.latitude : QString(), onGlobe ? place.longitude : QString() }
            : QStringList { hop.listedAddress, {}, {}, {}, {}, {}, {} };
        QStringList fields;
        // Cells are treated one by one before the join, which leaves the separating tabs out of
        // it.
        for (const QString& cell : cells)
            fields.append(Text::Plain(cell));
        out += fields.join(QLatin1Char('\t')).toUtf8() + '\n';
    }
    return out;
}

} // namespace ReportFormats
