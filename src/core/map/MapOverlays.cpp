/*
 * Chooses the rings as plain data in rings(), then draws them in list order in paint(). All rings
 * have the same size, so at a shared place the later one covers the earlier.
 */
#include "MapOverlays.h"

#include "core/map/WorldMap.h"

namespace MapOverlays {

namespace {

QRgb lossColour(const HopMark& hop)
{
    const double loss = hop.lossPercent / 100.0;
    // A loss of 25 percent gives red 63 and green 150; no loss gives green 200, full loss red 255.
    return qRgb(int(255 * loss), int(200 * (1 - loss)), 0);
}

} // namespace

QList<Ring> rings(const QList<HopMark>& hops, const Choice& choice)
{
    QList<Ring> result;
    if (choice.byLoss) {
        for (const HopMark& hop : hops) {
            if (hop.listed && hop.answered && hop.place)
                result.append({ *hop.place, lossColour(hop) });
        }
    }
    if (choice.doubtful) {
        for (const HopMark& hop : hops) {
            if (hop.doubtful && hop.answered && hop.place)
                result.append({ *hop.place, kDoubtfulColour });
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
