#include "MapOverlays.h"

#include "core/map/WorldMap.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

constexpr double kEarthRadiusKm = 6371.0;
constexpr int kOutlinePoints = 90;

// The place distanceKm from centre in the direction bearing (radians from north).
Coordinates destination(const Coordinates& centre, double distanceKm, double bearing)
{
    constexpr double kRadians = std::numbers::pi / 180.0;
    const double angle = distanceKm / kEarthRadiusKm;
    const double phi = centre.latitude * kRadians;
    const double lambda = centre.longitude * kRadians;
    const double sinPhi2
        = std::sin(phi) * std::cos(angle) + std::cos(phi) * std::sin(angle) * std::cos(bearing);
    const double phi2 = std::asin(std::clamp(sinPhi2, -1.0, 1.0));
    const double lambda2 = lambda
        + std::atan2(std::sin(bearing) * std::sin(angle) * std::cos(phi),
            std::cos(angle) - std::sin(phi) * sinPhi2);
    // Back into -180 to 180.
    const double longitude = std::remainder(lambda2 / kRadians, 360.0);
    return { phi2 / kRadians, longitude };
}

} // namespace

QList<QLine> outlineSegments(const QList<Outline>& outlines)
{
    QList<QLine> lines;
    for (const Outline& outline : outlines) {
        QPoint previous;
        for (int i = 0; i <= kOutlinePoints; ++i) {
            const double bearing = 2 * std::numbers::pi * i / kOutlinePoints;
            const QPoint point = projected(destination(outline.centre, outline.radiusKm, bearing));
            if (i > 0)
                WorldMap::appendShortWay(lines, previous, point);
            previous = point;
        }
    }
    return lines;
}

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
