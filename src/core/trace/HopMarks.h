#pragma once

#include "core/map/MapOverlays.h"

#include <QList>

struct Hop;

// The route's hops as the map's rings see them.
namespace HopMarks {

// One mark for each hop, in order.
QList<MapOverlays::HopMark> fromHops(const QList<Hop>& hops);
// Where each doubtful hop could be, as its time allows; none for a circle that takes in the
// whole globe.
QList<MapOverlays::Outline> reaches(const QList<Hop>& hops);

} // namespace HopMarks
