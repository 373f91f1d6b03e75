#include "MapOverlays.h"

#include "core/map/WorldMap.h"
#include "core/trace/Hop.h"

namespace MapOverlays {

namespace {

QRgb lossColour(const Hop& hop)
{
    const double loss = hop.statistics.lossPercent().value_or(0) / 100.0;
    return qRgb(int(255 * loss), int(200 * (1 - loss)), 0);
}

} // namespace

QList<Ring> rings(const QList<Hop>& hops, const Choice& choice)
{
    QList<Ring> result;
    if (choice.byLoss) {
        for (const Hop& hop : hops) {
            if (!hop.listed || hop.lookup != Hop::Lookup::Answered)
                continue;
            if (const std::optional<Coordinates> place = hop.location.coordinates())
                result.append({ *place, lossColour(hop) });
        }
    }
    if (choice.doubtful) {
        for (const Hop& hop : hops) {
            if (!hop.doubtful || hop.lookup != Hop::Lookup::Answered)
                continue;
            if (const std::optional<Coordinates> place = hop.location.coordinates())
                result.append({ *place, kDoubtfulColour });
        }
    }
    if (choice.selected)
        result.append({ *choice.selected, kSelectedColour });
    return result;
}

void paint(QPainter& g, const QList<Ring>& rings, int scrollValue)
{
    for (const Ring& ring : rings)
        WorldMap::paintHopRing(
            g, ring.place.latitude, ring.place.longitude, scrollValue, ring.colour);
}

} // namespace MapOverlays
