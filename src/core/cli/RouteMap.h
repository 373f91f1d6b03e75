#pragma once

#include "core/base/Expected.h"
#include "core/paint/MapPictureFile.h"

class RouteModel;

// The map --map draws of a route, and its writing.
namespace RouteMap {

// The listed hops' places (empty texts where a hop has none), how many of them the route
// joins, and the other paths' branches; style, pan and file are the caller's.
MapPicture ofRoute(const RouteModel& route);
// Writes picture through the paint module, which painting needs (Qt Gui): loaded only now.
Expected<void> write(const MapPicture& picture);

} // namespace RouteMap
