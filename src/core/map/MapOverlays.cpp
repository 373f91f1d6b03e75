#include "MapOverlays.h"

#include "core/map/WorldMap.h"

namespace MapOverlays {

namespace {

quint32 lossColour(const HopMark& hop)
{
    const double loss = hop.lossPercent / 100.0;
    const auto red = quint32(int(255 * loss) & 0xff);
    const auto green = quint32(int(200 * (1 - loss)) & 0xff);
    return 0xff000000u | red << 16 | green << 8;
}

QPoint projected(const Coordinates& place)
{
    return { WorldMap::projectX(place.longitude), WorldMap::projectY(place.latitude) };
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

QList<QLine> branchSegments(const QList<Branch>& branches)
{
    QList<QLine> lines;
    for (const Branch& branch : branches)
        for (qsizetype i = 1; i < branch.places.size(); ++i)
            WorldMap::appendShortWay(
                lines, projected(branch.places.at(i - 1)), projected(branch.places.at(i)));
    return lines;
}

} // namespace MapOverlays
