#include "HopMarks.h"

#include "core/trace/Hop.h"

namespace HopMarks {

QList<MapOverlays::HopMark> fromHops(const QList<Hop>& hops)
{
    QList<MapOverlays::HopMark> marks;
    marks.reserve(hops.size());
    for (const Hop& hop : hops) {
        marks.append({ hop.location.coordinates(), hop.statistics.lossPercent().value_or(0),
            hop.listed, hop.lookup == Hop::Lookup::Answered, hop.doubtful });
    }
    return marks;
}

QList<MapOverlays::Outline> reaches(const QList<Hop>& hops)
{
    QList<MapOverlays::Outline> outlines;
    for (const Hop& hop : hops)
        if (hop.doubtful && hop.reach && hop.reach->radiusKm > 0
            && hop.reach->radiusKm < MapOverlays::kWholeGlobeKm)
            outlines.append({ { hop.reach->latitude, hop.reach->longitude }, hop.reach->radiusKm });
    return outlines;
}

} // namespace HopMarks
