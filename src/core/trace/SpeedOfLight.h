#pragma once

#include <QList>
#include <QString>

#include <optional>

// Which hops of a route cannot be where their locations put them: no answer travels faster than
// light in fibre, so a location is at most kFibreKmPerMs × rtt / 2 from the source, and two
// hops i and j can be at most kFibreKmPerMs × (t_i + t_j) / 2 apart (100 km per ms of the summed
// round-trip times). A pair further apart breaks the rule: at least one of its locations is wrong.
//
// Only hops that are listed, located and have a time take part. For every broken pair, the member
// that takes part in more broken pairs is marked doubtful; when both take part in as many, both
// are marked. So every broken pair has at least one marked member, and a single wrong location
// among right ones marks only itself.
namespace SpeedOfLight {

inline constexpr double kEarthRadiusKm = 6371.0;
inline constexpr double kFibreKmPerMs = 200.0;

// One hop of the route, in route order.
struct HopSample {
    int number = 0;
    bool listed = false;
    bool located = false;
    double latitude = 0; // degrees
    double longitude = 0; // degrees
    // What the reason calls the hop: its city, else its state or country, else its address.
    QString place;
    // The smallest round-trip time the hop answered with; none when it never did. A time that is
    // not a finite number of at least 0 counts as none.
    std::optional<double> timeMs;
};

struct Verdict {
    bool doubtful = false;
    // For a doubtful hop, its worst broken pair (the largest excess of distance over the limit;
    // the first in route order among equals) in words, this hop's place first:
    //   "Tokyo and San Francisco are 8,270 km apart, but both answered within 0.4 ms"
    // The distance is rounded to whole km, the time is the larger of the pair's two, rounded up
    // to a tenth of a ms (so that "within" stays true) and written without a trailing ".0";
    // numbers of four or more digits have "," between thousands. Empty when not doubtful.
    QString reason;
    // The number of the other hop of that worst pair; 0 when not doubtful.
    int partner = 0;
};

// One verdict per hop, in the order of hops. O(n²) in the hops that take part.
QList<Verdict> check(const QList<HopSample>& hops);

// The great-circle distance in km between two points given in degrees, on a sphere of
// kEarthRadiusKm (the haversine distance; right across the antimeridian and at the antipodes).
double greatCircleKm(double latitude1, double longitude1, double latitude2, double longitude2);

} // namespace SpeedOfLight
