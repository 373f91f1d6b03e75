#pragma once

#include "core/base/Coordinates.h"

#include <QLine>
#include <QList>
#include <QtGlobal>

#include <array>

#include <optional>

// What the map draws over the route: the other paths' branches, rings around the selected
// hop, the doubtful hops and, coloured by their loss, every located hop. Computed from the
// route first and drawn after, so that every picture of the map shows the same (core/paint
// draws them).
namespace MapOverlays {

// One hop of the route, as far as the rings need it (HopMarks::fromHops makes them).
struct HopMark {
    std::optional<Coordinates> place; // none when its location gives no place
    double lossPercent = 0; // of its probes over every cycle
    bool listed = false; // a row of the hop list
    bool answered = false; // its location lookup was answered
    bool doubtful = false; // the speed-of-light check doubts its place

    bool operator==(const HopMark&) const = default;
};

// A circle on the globe: the points within radiusKm of centre.
struct Outline {
    Coordinates centre;
    double radiusKm = 0;

    bool operator==(const Outline&) const = default;
};

struct Ring {
    Coordinates place;
    quint32 colour = 0xffffffffu; // as QRgb: 0xAARRGGBB

    bool operator==(const Ring&) const = default;
};

// Which rings the map shows.
struct Choice {
    bool byLoss = false; // every listed, located hop, from green (no loss) to red
    bool doubtful = false; // the answered hops whose places the speed-of-light check doubts
    std::optional<Coordinates> selected; // the selected row's place, in white
};

// Where another path of the route goes its own way: the places it joins, in order, from the
// last hop it shares with the listed route to where it rejoins it, or to its end.
struct Branch {
    QList<Coordinates> places;

    bool operator==(const Branch&) const = default;
};

// Another route open beside the shown one: its located places in order, in its vantage point's
// colour.
struct ColouredRoute {
    QList<Coordinates> places;
    quint32 colour = 0;

    bool operator==(const ColouredRoute&) const = default;
};

// One line of the other routes on the 1440 x 720 map picture, drawn once however many of them
// run along it: in the colour of the first, and wider the more routes share it.
struct ColouredSegment {
    QLine line;
    quint32 colour = 0;
    int routes = 1;

    bool operator==(const ColouredSegment&) const = default;
};

// A located hop's numbered marker: its place, the number the hop list shows for it and its row.
struct Marker {
    Coordinates place;
    int number = 0;
    int row = -1;

    bool operator==(const Marker&) const = default;
};

inline constexpr double kBranchOpacity = 0.5;
inline constexpr quint32 kDoubtfulColour = 0xffff4040u; // 255, 64, 64
inline constexpr quint32 kSelectedColour = 0xffffffffu;
// Where a doubtful hop could be: lighter than its ring, so that the two never mix.
inline constexpr quint32 kReachColour = 0xffff9090u; // 255, 144, 144

// The rings of choice over hops, in drawing order: by loss, then doubtful, then the
// selected hop's, so that the selected ring is on top.
QList<Ring> rings(const QList<HopMark>& hops, const Choice& choice);

// The lines of branches on the 1440 x 720 map picture, as the route's are joined.
QList<QLine> branchSegments(const QList<Branch>& branches);

// The colours of the other routes, one for each vantage point in turn: none of them is the
// route's yellow or near it, nor the selected ring's white.
inline constexpr std::array<quint32, 6> kRoutePalette = {
    0xff00c8ffu, // cyan
    0xffff40c0u, // pink
    0xff40e040u, // green
    0xffa070ffu, // violet
    0xffff6020u, // orange-red
    0xff3070ffu, // blue
};
inline constexpr quint32 paletteColour(int index)
{
    return kRoutePalette[std::size_t(index) % kRoutePalette.size()];
}
// Pen width in map pixels of a segment that so many routes share.
inline constexpr int segmentWidth(int routes)
{
    return routes <= 1 ? 1 : (routes <= 4 ? 2 : 3);
}
// The other routes' lines, each line between the same two pixels once, whichever way it runs.
QList<ColouredSegment> colouredSegments(const QList<ColouredRoute>& routes);

// Half the globe's circumference: a circle this wide takes in every place.
inline constexpr double kWholeGlobeKm = 20015.0;
// The outlines' circles on the 1440 x 720 map picture, as lines the short way round.
QList<QLine> outlineSegments(const QList<Outline>& outlines);

} // namespace MapOverlays
