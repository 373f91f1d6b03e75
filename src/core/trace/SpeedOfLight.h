#pragma once

#include <QList>
#include <QString>

#include <optional>

// Which hops of a route cannot be where their locations put them: no answer travels faster than
// light in fibre, so a location is at most kFibreKmPerMs × rtt / 2 from the source, and two
// hops i and j can be at most kFibreKmPerMs × (t_i + t_j) / 2 apart (100 km per ms of the summed
// round-trip times). A pair further apart breaks the rule: at least one of its locations is wrong.
//
// Only hops that are listed, located and have a time take part. The broken pairs form a graph,
// and the check looks, in each of its connected parts, for the cheapest sets of hops that have a
// member in every broken pair: whichever hops are wrong, they are such a set, and the fewest
// wrong places that explain the times are the likeliest. What a set costs, compared in order:
//   1. how many of its hops have a place read from their router names: such a place has already
//      fitted the times of its neighbours, so the check blames any number of database places
//      before it blames one of these;
//   2. how many hops it has;
//   3. how many of its hops agree with a neighbour: a hop agrees when the nearest hop that takes
//      part before it or after it in route order is not in a broken pair with it (its broken
//      partner, lying there, does not count), so a place that fits the hops beyond its broken
//      pair is blamed after one that fits nothing.
// A hop in every cheapest set is doubtful. A hop in some of them but not all is undecided: the
// evidence cannot tell whether it or a partner is wrong, so neither is blamed. A hop in none is
// clean. So every broken pair has a doubtful member or two undecided ones, and a single wrong
// location among right ones marks only itself.
//
// Each part of the graph of broken pairs is searched alone, and exactly: the search tries first
// the hop in most broken pairs, and drops the choices that cannot match the best found. Should a
// part take more than a bounded number of steps (many hops broken in a tangle), or a route have
// more than 256 hops that take part, the part falls back to judging each broken pair alone: its
// member with a database place rather than a named one, else in more broken pairs, else agreeing
// with nothing, is doubtful; a pair whose members are even leaves both undecided unless one is
// doubtful through another pair.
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
    // The place was read from the hop's router name (and fitted its neighbours' times), not
    // taken from a location database.
    bool placeFromName = false;
};

// Where a doubtful hop could be, given that a clean hop's place is right: within radiusKm of it.
struct Region {
    int hop = 0; // the clean hop's number
    double latitude = 0; // degrees
    double longitude = 0; // degrees
    double radiusKm = 0;
};

struct Verdict {
    // At most one of the two is true.
    bool doubtful = false;
    bool undecided = false;
    // For a doubtful hop, its worst broken pair (the largest excess of distance over the limit;
    // the first in route order among equals) in words, this hop's place first:
    //   "Tokyo and San Francisco are 8,270 km apart, but both answered within 0.4 ms"
    // The distance is rounded to whole km, the time is the larger of the pair's two, rounded up
    // to a tenth of a ms (so that "within" stays true) and written without a trailing ".0";
    // numbers of four or more digits have "," between thousands.
    // For an undecided hop, its worst broken pair with another undecided hop, the lower hop
    // number first:
    //   "one of hops 7 and 8 is misplaced"
    // Empty for a clean hop.
    QString reason;
    // The number of the other hop of the pair the reason names; 0 for a clean hop.
    int partner = 0;
    // For a doubtful hop, the tightest circle its time allows around a clean hop that takes part:
    // the one with the smallest kFibreKmPerMs × (t_hop + t_clean) / 2. None for other hops, and
    // when no hop that takes part is clean.
    std::optional<Region> region;
};

// How many steps the search of one part of the graph may take before that part falls back: far
// more than real routes need (a part of 255 hops all broken with each other takes about 510),
// few enough to stay within milliseconds.
inline constexpr int kMostSearchSteps = 20000;

// One verdict per hop, in the order of hops. O(n²) in the hops that take part, besides the
// search for the cheapest sets. Tests give fewer search steps to reach the fallback.
QList<Verdict> check(const QList<HopSample>& hops, int mostSearchSteps = kMostSearchSteps);

// Whether a candidate place for a hop fits the times of other hops: true when the candidate
// breaks the rule with none of those that are located and have a time (whether they are listed
// does not matter: the caller chooses whom to test against, such as the hop's located
// neighbours). The candidate's coordinates count whatever its located says; a candidate without
// a time fits everything.
bool fitsWith(const HopSample& candidate, const QList<HopSample>& others);

// The great-circle distance in km between two points given in degrees, on a sphere of
// kEarthRadiusKm (the haversine distance; right across the antimeridian and at the antipodes).
double greatCircleKm(double latitude1, double longitude1, double latitude2, double longitude2);

} // namespace SpeedOfLight
