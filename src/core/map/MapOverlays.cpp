#include "MapOverlays.h"

#include "core/map/WorldMap.h"

#include <QHash>
#include <QSet>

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

QList<ColouredSegment> colouredSegments(const QList<ColouredRoute>& routes)
{
    QList<ColouredSegment> segments;
    // Keyed by both ends, the lesser first, so that a line walked back counts as the same one.
    QHash<std::pair<quint64, quint64>, qsizetype> seen;
    const auto key = [](QPoint p) { return quint64(quint32(p.x())) << 32 | quint32(p.y()); };
    QList<QLine> lines;
    for (const ColouredRoute& route : routes) {
        lines.clear();
        for (qsizetype i = 1; i < route.places.size(); ++i)
            WorldMap::appendShortWay(
                lines, projected(route.places.at(i - 1)), projected(route.places.at(i)));
        // A route that runs along one line twice counts once on it.
        QSet<qsizetype> counted;
        for (const QLine& line : std::as_const(lines)) {
            const quint64 a = key(line.p1());
            const quint64 b = key(line.p2());
            const std::pair<quint64, quint64> ends = a < b ? std::pair(a, b) : std::pair(b, a);
            const auto found = seen.constFind(ends);
            if (found == seen.cend()) {
                counted.insert(segments.size());
                seen.insert(ends, segments.size());
                segments.append({ line, route.colour, 1 });
            } else if (!counted.contains(*found)) {
                counted.insert(*found);
                ++segments[*found].routes;
            }
        }
    }
    return segments;
}

} // namespace MapOverlays
