#pragma once

#include "core/geo/GeoLocation.h"
#include "core/geo/NamePlaces.h"
#include "core/trace/SpeedOfLight.h"

#include <QList>
#include <QString>

#include <optional>

// Which of the places a router's name carries is the hop's. A candidate counts only when the
// hop's time allows it against its neighbouring located hops (no pair breaks the speed of
// light) and it lies in the country the database gives for the address, where it gives one.
// The first token of the name with such a candidate wins; of that token's candidates, the one
// nearest the database's place.
namespace PlaceFromName {

// The location source of a hop that its name placed.
inline constexpr char kSource[] = "name";

struct Choice {
    // The candidate's city, country and coordinates, for the database's target.
    GeoLocation location;
    // "the name's lhr2 is London Heathrow"
    QString reason;
};

// candidates in the order of the name's tokens; database the hop's database answer; timeMs
// the hop's best time (none: nothing can be checked, so no choice); neighbours the located,
// timed hops beside it.
std::optional<Choice> choose(const QList<NamePlace>& candidates, const GeoLocation& database,
    std::optional<double> timeMs, const QList<SpeedOfLight::HopSample>& neighbours);

} // namespace PlaceFromName
