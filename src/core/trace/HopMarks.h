#pragma once

#include "core/map/MapOverlays.h"

#include <QList>

struct Hop;

// The route's hops as the map's rings see them.
namespace HopMarks {

// One mark for each hop, in order.
QList<MapOverlays::HopMark> fromHops(const QList<Hop>& hops);

} // namespace HopMarks
