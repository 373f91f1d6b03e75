#pragma once

#include "core/map/MapOverlays.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class RouteModel;
struct RoutePath;

// Where the other paths of a route part from its first, as the map draws them.
namespace RouteBranches {

// An address's place, none when it has none (yet).
using PlaceOf = std::function<std::optional<Coordinates>(const QString& address)>;

// The stretches where a path after the first goes by addresses the first never answered
// from: from the last hop it shares with the first (by address) through its own hops that
// have a place, to the first shared one after them, or to its end. Hops without an answer
// are passed over. Identical branches come once, in the order of their first path.
QList<MapOverlays::Branch> fromPaths(const QList<RoutePath>& paths, const PlaceOf& placeOf);

// The branches of route's paths at the places its lookups found: a listed hop's answered
// location, or where another flow's address was found to be.
QList<MapOverlays::Branch> fromRoute(const RouteModel& route);

} // namespace RouteBranches
