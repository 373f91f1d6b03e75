#include "RouteMap.h"

#include "core/support/Modules.h"
#include "core/trace/RouteBranches.h"
#include "core/trace/RouteModel.h"

#include <algorithm>

namespace RouteMap {

MapPicture ofRoute(const RouteModel& route)
{
    MapPicture picture;
    for (const Hop& hop : route.hops()) {
        if (!hop.listed)
            continue;
        const bool located = hop.lookup == Hop::Lookup::Answered;
        picture.latLongTexts.append({ located ? hop.location.latitude : QString(),
            located ? hop.location.longitude : QString() });
    }
    picture.placecount = std::min<int>(route.locatedCount(), int(picture.latLongTexts.size()));
    picture.branches = RouteBranches::fromRoute(route);
    return picture;
}

Expected<void> write(const MapPicture& picture)
{
    const auto writeMap = Modules::function<decltype(hopscope_write_map_picture)>(
        Modules::kPaint, "hopscope_write_map_picture");
    if (!writeMap)
        return Unexpected { writeMap.error() };
    return writeMap.value()(picture);
}

} // namespace RouteMap
