#include "HopMarks.h"

#include "core/trace/Hop.h"

namespace HopMarks {

QList<MapOverlays::HopMark> fromHops(const QList<Hop>& hops)
{
    QList<MapOverlays::HopMark> marks;
    marks.reserve(hops.size());
    for (const Hop& hop : hops) {
        MapOverlays::HopMark mark { hop.location.coordinates(),
            hop.statistics.lossPercent().value_or(0), hop.listed,
            hop.lookup == Hop::Lookup::Answered, hop.doubtful };
        if (hop.doubtful && hop.reach) {
            mark.reachCentre = Coordinates { hop.reach->latitude, hop.reach->longitude };
            mark.reachKm = hop.reach->radiusKm;
        }
        marks.append(mark);
    }
    return marks;
}

} // namespace HopMarks
