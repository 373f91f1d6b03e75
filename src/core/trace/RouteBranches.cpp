#include "RouteBranches.h"

#include "core/trace/RouteModel.h"
#include "core/trace/RoutePath.h"

#include <QSet>

namespace RouteBranches {

QList<MapOverlays::Branch> fromPaths(const QList<RoutePath>& paths, const PlaceOf& placeOf)
{
    QList<MapOverlays::Branch> branches;
    if (paths.size() < 2)
        return branches;
    QSet<QString> firstWay;
    for (const PathHop& hop : paths.constFirst().hops)
        for (const Probe& probe : hop.probes)
            if (probe.answered())
                firstWay.insert(probe.address.toCaseFolded());

    for (qsizetype i = 1; i < paths.size(); ++i) {
        MapOverlays::Branch branch;
        bool apart = false;
        std::optional<Coordinates> lastShared;
        const auto done = [&] {
            // A single place is no line.
            if (branch.places.size() >= 2 && !branches.contains(branch))
                branches.append(branch);
            branch.places.clear();
            apart = false;
        };
        for (const PathHop& hop : paths.at(i).hops) {
            const QString address = hop.address();
            // A hop that did not answer says nothing of which way the path went.
            if (address.isEmpty())
                continue;
            const std::optional<Coordinates> place = placeOf(address);
            if (firstWay.contains(address.toCaseFolded())) {
                if (apart) {
                    if (place)
                        branch.places.append(*place);
                    done();
                }
                lastShared = place;
                continue;
            }
            if (!apart) {
                apart = true;
                if (lastShared)
                    branch.places.append(*lastShared);
            }
            if (place)
                branch.places.append(*place);
        }
        done();
    }
    return branches;
}

QList<MapOverlays::Branch> fromRoute(const RouteModel& route)
{
    if (route.paths().size() < 2)
        return {};
    return fromPaths(route.paths(), [&route](const QString& address) -> std::optional<Coordinates> {
        const int listed = route.listedHop(address);
        if (listed >= 0) {
            const Hop& hop = route.hops().at(listed);
            return hop.lookup == Hop::Lookup::Answered ? hop.location.coordinates() : std::nullopt;
        }
        const std::optional<GeoLocation> found = route.laterAddressLocation(address);
        return found ? found->coordinates() : std::nullopt;
    });
}

} // namespace RouteBranches
