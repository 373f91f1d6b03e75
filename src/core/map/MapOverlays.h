#pragma once

#include "core/geo/GeoLocation.h"

#include <QColor>
#include <QList>

#include <optional>

class QPainter;
struct Hop;

// What the map draws over the route: rings around the selected hop, the doubtful hops and,
// coloured by their loss, every located hop. Computed from the hops first and drawn after, so
// that every picture of the map shows the same rings.
namespace MapOverlays {

struct Ring {
    Coordinates place;
    QRgb colour = 0xffffffffu;

    bool operator==(const Ring&) const = default;
};

// Which rings the map shows.
struct Choice {
    bool byLoss = false; // every listed, located hop, from green (no loss) to red
    bool doubtful = false; // the answered hops whose places the speed-of-light check doubts
    std::optional<Coordinates> selected; // the selected row's place, in white
};

inline constexpr QRgb kDoubtfulColour = 0xffff4040u; // 255, 64, 64
inline constexpr QRgb kSelectedColour = 0xffffffffu;

// The rings of choice over hops, in drawing order: by loss, then doubtful, then the
// selected hop's, so that the selected ring is on top.
QList<Ring> rings(const QList<Hop>& hops, const Choice& choice);

// Draws rings on the canvas's strip panned to scrollValue.
void paint(QPainter& g, const QList<Ring>& rings, int scrollValue);

} // namespace MapOverlays
