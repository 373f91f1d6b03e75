#include "core/trace/SpeedOfLight.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace SpeedOfLight {

namespace {

struct UnitVector {
    double x = 0;
    double y = 0;
    double z = 0;
};

UnitVector unitVector(double latitude, double longitude)
{
    constexpr double kRadians = std::numbers::pi / 180.0;
    const double phi = latitude * kRadians;
    const double lambda = longitude * kRadians;
    return { std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi) };
}

// The squared straight chord between two unit vectors. The haversine of the angle between two
// points is (chord / 2)², so the arc follows from it: no trigonometry per pair beyond one asin,
// and no special case at the antimeridian.
double chordSquared(const UnitVector& a, const UnitVector& b)
{
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    const double dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

double arcKm(double squaredChord)
{
    // Rounding can put antipodes a hair beyond 1, where asin has no value.
    const double halfChord = std::min(std::sqrt(squaredChord) / 2, 1.0);
    return 2 * kEarthRadiusKm * std::asin(halfChord);
}

// The cost of blaming one hop, compared as a whole: a place read from a router name outweighs
// any number of database places (a part has at most a few hundred hops), a hop itself
// outweighs any number of agreements, and agreeing with a neighbour outweighs nothing.
constexpr qint64 kCostOfNamedPlace = qint64(1) << 40;
constexpr qint64 kCostOfHop = qint64(1) << 20;
constexpr qint64 kCostOfAgreement = 1;

// The most takers of a route the search is for; the parts of a route with more fall back at
// once.
constexpr std::size_t kMostSearchedHops = 256;

// A broken pair of takers, a < b.
struct BrokenPair {
    int a = 0;
    int b = 0;
    double excessKm = 0;
    double km = 0;
};

enum class Judgement { clean, doubtful, undecided };

// A hop that takes part, with what the pairs found about it.
struct Taker {
    qsizetype index = 0;
    UnitVector at;
    double timeMs = 0;
    bool placeFromName = false;
    int brokenPairs = 0;
    bool brokenWithNext = false; // with the next taker in route order
    bool agrees = false;
    Judgement judgement = Judgement::clean;
};

qint64 blameCost(const Taker& hop)
{
    return kCostOfHop + (hop.placeFromName ? kCostOfNamedPlace : 0)
        + (hop.agrees ? kCostOfAgreement : 0);
}

// The distance of a pair that breaks the rule; none when the pair keeps it.
inline std::optional<double> brokenKm(
    const UnitVector& a, double aMs, const UnitVector& b, double bMs)
{
    constexpr double kChordPerArcKm = 2 / (std::numbers::pi * kEarthRadiusKm);
    const double squaredChord = chordSquared(a, b);
    const double limitKm = kFibreKmPerMs * (aMs + bMs) / 2;
    // An arc is at most π/2 times its chord: a pair this close needs no asin.
    const double surelyWithin = limitKm * kChordPerArcKm;
    if (squaredChord <= surelyWithin * surelyWithin)
        return std::nullopt;
    const double km = arcKm(squaredChord);
    // Written so that a place without a number for a coordinate breaks nothing.
    if (!(km > limitKm))
        return std::nullopt;
    return km;
}

// A set of takers by index, for routes of at most kMostSearchedHops takers: a fixed size, so that
// the search allocates nothing, of which it uses only the words the route needs.
class HopSet {
public:
    explicit HopSet(std::size_t size = 0)
        : m_used((size + 63) / 64)
    {
    }
    void add(std::size_t i) { m_words[i / 64] |= std::uint64_t(1) << (i % 64); }
    void remove(std::size_t i) { m_words[i / 64] &= ~(std::uint64_t(1) << (i % 64)); }
    bool has(std::size_t i) const { return ((m_words[i / 64] >> (i % 64)) & 1) != 0; }
    int countIn(const HopSet& other) const
    {
        int count = 0;
        for (std::size_t w = 0; w < m_used; ++w) {
            if (const std::uint64_t both = m_words[w] & other.m_words[w])
                count += std::popcount(both);
        }
        return count;
    }
    void keepOnly(const HopSet& other)
    {
        for (std::size_t w = 0; w < m_used; ++w)
            m_words[w] &= other.m_words[w];
    }
    void removeAll(const HopSet& other)
    {
        for (std::size_t w = 0; w < m_used; ++w)
            m_words[w] &= ~other.m_words[w];
    }
    void addAll(const HopSet& other)
    {
        for (std::size_t w = 0; w < m_used; ++w)
            m_words[w] |= other.m_words[w];
    }
    // Calls f with each member, ascending.
    template <typename F> void forEach(F&& f) const
    {
        for (std::size_t w = 0; w < m_used; ++w) {
            for (std::uint64_t bits = m_words[w]; bits != 0; bits &= bits - 1)
                f(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        }
    }
    std::optional<std::size_t> first() const
    {
        for (std::size_t w = 0; w < m_used; ++w) {
            if (m_words[w] != 0)
                return w * 64 + static_cast<std::size_t>(std::countr_zero(m_words[w]));
        }
        return std::nullopt;
    }

private:
    std::array<std::uint64_t, kMostSearchedHops / 64> m_words {};
    std::size_t m_used = 0;
};

// The cheapest sets of hops of one part that have a member in every broken pair, searched as
// their complements: the dearest sets of hops no two of which are a broken pair. Every dearest
// such set is found, so that what they share and what they differ in is known.
class CheapestBlame {
public:
    // The costs and the broken pairs of all takers, indexed alike.
    CheapestBlame(std::vector<qint64> costs, const std::vector<HopSet>& brokenWith, int mostSteps)
        : m_mostSteps(mostSteps)
        , m_costs(std::move(costs))
        , m_brokenWith(brokenWith)
        , m_inSome(m_costs.size())
        , m_inEvery(m_costs.size())
    {
    }

    // False when the part took too many steps: then nothing is known.
    bool search(const HopSet& part) { return step(part, HopSet(m_costs.size()), 0); }
    // The hops blamed by every cheapest set, and those blamed by none.
    bool blamedAlways(std::size_t hop) const { return !m_inSome.has(hop); }
    bool blamedNever(std::size_t hop) const { return m_inEvery.has(hop); }

private:
    bool step(HopSet open, HopSet kept, qint64 keptCost)
    {
        if (++m_steps > m_mostSteps)
            return false;
        // A hop broken with none of the open ones is kept in every dearest set that follows.
        std::optional<std::size_t> busiest;
        int busiestDegree = 0;
        HopSet free(m_costs.size());
        open.forEach([&](std::size_t hop) {
            const int degree = m_brokenWith[hop].countIn(open);
            if (degree == 0) {
                free.add(hop);
                keptCost += m_costs[hop];
            } else if (degree > busiestDegree
                || (degree == busiestDegree && m_costs[hop] > m_costs[*busiest])) {
                busiest = hop;
                busiestDegree = degree;
            }
        });
        kept.addAll(free);
        open.removeAll(free);
        if (!busiest) {
            note(kept, keptCost);
            return true;
        }
        // Equal to the best is not dropped: every dearest set counts.
        if (m_best && keptCost + bound(open, *m_best - keptCost) < *m_best)
            return true;

        // Keep the busiest hop first: it rules out the most, and is the dearest among equals.
        HopSet withIt = open;
        withIt.removeAll(m_brokenWith[*busiest]);
        withIt.remove(*busiest);
        HopSet keptWithIt = kept;
        keptWithIt.add(*busiest);
        if (!step(withIt, keptWithIt, keptCost + m_costs[*busiest]))
            return false;
        open.remove(*busiest);
        return step(open, kept, keptCost);
    }

    void note(const HopSet& kept, qint64 cost)
    {
        if (!m_best || cost > *m_best) {
            m_best = cost;
            m_inSome = kept;
            m_inEvery = kept;
        } else if (cost == *m_best) {
            m_inSome.addAll(kept);
            m_inEvery.keepOnly(kept);
        }
    }

    // At most the open hops could still add: from each group of hops all broken with each
    // other, at most one, so at most the dearest of the group. Counted only as far as enough.
    qint64 bound(const HopSet& open, qint64 enough) const
    {
        qint64 most = 0;
        HopSet left = open;
        while (most < enough) {
            const std::optional<std::size_t> start = left.first();
            if (!start)
                break;
            qint64 dearest = m_costs[*start];
            left.remove(*start);
            HopSet candidates = left;
            candidates.keepOnly(m_brokenWith[*start]);
            while (const std::optional<std::size_t> next = candidates.first()) {
                dearest = std::max(dearest, m_costs[*next]);
                left.remove(*next);
                candidates.remove(*next);
                candidates.keepOnly(m_brokenWith[*next]);
            }
            most += dearest;
        }
        return most;
    }

    int m_mostSteps = 0;
    std::vector<qint64> m_costs;
    const std::vector<HopSet>& m_brokenWith;
    HopSet m_inSome; // kept by some dearest set: blamed by not every cheapest one
    HopSet m_inEvery; // kept by every dearest set: blamed by no cheapest one
    std::optional<qint64> m_best;
    int m_steps = 0;
};

// For a part the search gave up on: each broken pair alone blames its worse member (a database
// place before a named one, then more broken pairs, then agreeing with nothing); a pair whose
// members are even leaves both undecided, unless another pair blames one of them.
template <typename InPart>
void judgeByPairs(std::vector<Taker>& takers, const std::vector<BrokenPair>& pairs, InPart inPart)
{
    const auto blame = [](const Taker& hop) {
        return std::make_tuple(!hop.placeFromName, hop.brokenPairs, !hop.agrees);
    };
    std::vector<const BrokenPair*> tied;
    for (const BrokenPair& pair : pairs) {
        if (!inPart(pair.a))
            continue;
        Taker& first = takers[pair.a];
        Taker& second = takers[pair.b];
        if (blame(first) > blame(second))
            first.judgement = Judgement::doubtful;
        else if (blame(second) > blame(first))
            second.judgement = Judgement::doubtful;
        else
            tied.push_back(&pair);
    }
    for (const BrokenPair* pair : tied) {
        Taker& first = takers[pair->a];
        Taker& second = takers[pair->b];
        if (first.judgement == Judgement::doubtful || second.judgement == Judgement::doubtful)
            continue;
        first.judgement = Judgement::undecided;
        second.judgement = Judgement::undecided;
    }
}

// Judges the takers of one part of the graph of broken pairs, given by their indexes.
void judgePart(std::vector<Taker>& takers, const std::vector<BrokenPair>& pairs,
    const std::vector<HopSet>& brokenWith, const HopSet& part, int mostSearchSteps)
{
    std::vector<qint64> costs(takers.size(), 0);
    part.forEach([&](std::size_t hop) { costs[hop] = blameCost(takers[hop]); });
    CheapestBlame search(std::move(costs), brokenWith, mostSearchSteps);
    if (!search.search(part)) {
        judgeByPairs(
            takers, pairs, [&part](int hop) { return part.has(static_cast<std::size_t>(hop)); });
        return;
    }
    part.forEach([&](std::size_t hop) {
        if (search.blamedAlways(hop))
            takers[hop].judgement = Judgement::doubtful;
        else if (!search.blamedNever(hop))
            takers[hop].judgement = Judgement::undecided;
    });
}

// "8,270": the digits of a value, grouped by thousands unless told otherwise.
void appendGrouped(QString& text, qint64 value, bool grouped = true)
{
    if (value < 0) {
        text += QLatin1Char('-');
        value = -value;
    }
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = count - 1; i >= 0; --i) {
        text += QLatin1Char(digits[i]);
        if (grouped && i > 0 && i % 3 == 0)
            text += QLatin1Char(',');
    }
}

// Rounded up to a tenth: "0.4", "12", "1,234.5". The small allowance keeps 0.4 from becoming
// 0.5 through the binary form of 0.4 × 10.
void appendTime(QString& text, double ms)
{
    const auto tenths = static_cast<qint64>(std::ceil(ms * 10 - 1e-9));
    appendGrouped(text, tenths / 10);
    if (tenths % 10 > 0) {
        text += QLatin1Char('.');
        text += QLatin1Char(static_cast<char>('0' + tenths % 10));
    }
}

// Built piece by piece into one allocation: the reasons are most of the work when many pairs
// are broken.
QString reasonText(const QString& place, const QString& partnerPlace, double km, double ms)
{
    QString text;
    text.reserve(place.size() + partnerPlace.size() + 64);
    text += place;
    text += QLatin1String(" and ");
    text += partnerPlace;
    text += QLatin1String(" are ");
    appendGrouped(text, std::llround(km));
    text += QLatin1String(" km apart, but both answered within ");
    appendTime(text, ms);
    text += QLatin1String(" ms");
    return text;
}

// "one of hops 7 and 8 is misplaced"
QString undecidedText(int number, int partnerNumber)
{
    QString text;
    text.reserve(40);
    text += QLatin1String("one of hops ");
    appendGrouped(text, std::min(number, partnerNumber), false);
    text += QLatin1String(" and ");
    appendGrouped(text, std::max(number, partnerNumber), false);
    text += QLatin1String(" is misplaced");
    return text;
}

bool validTime(const std::optional<double>& ms)
{
    return ms && std::isfinite(*ms) && *ms >= 0;
}

bool takesPart(const HopSample& hop)
{
    return hop.listed && hop.located && validTime(hop.timeMs);
}

} // namespace

double greatCircleKm(double latitude1, double longitude1, double latitude2, double longitude2)
{
    return arcKm(
        chordSquared(unitVector(latitude1, longitude1), unitVector(latitude2, longitude2)));
}

QList<Verdict> check(const QList<HopSample>& hops, int mostSearchSteps)
{
    QList<Verdict> verdicts(hops.size());

    std::vector<Taker> takers;
    takers.reserve(static_cast<std::size_t>(hops.size()));
    for (qsizetype i = 0; i < hops.size(); ++i) {
        const HopSample& hop = hops.at(i);
        if (takesPart(hop)) {
            Taker taker;
            taker.index = i;
            taker.at = unitVector(hop.latitude, hop.longitude);
            taker.timeMs = *hop.timeMs;
            taker.placeFromName = hop.placeFromName;
            takers.push_back(taker);
        }
    }

    // The broken pairs in pair order (a, then b ascending), so that each taker meets its
    // partners in ascending order.
    const int count = static_cast<int>(takers.size());
    std::vector<BrokenPair> pairs;
    for (int a = 0; a < count; ++a) {
        for (int b = a + 1; b < count; ++b) {
            Taker& first = takers[a];
            Taker& second = takers[b];
            const std::optional<double> km
                = brokenKm(first.at, first.timeMs, second.at, second.timeMs);
            if (!km)
                continue;
            const double excessKm = *km - kFibreKmPerMs * (first.timeMs + second.timeMs) / 2;
            pairs.push_back({ a, b, excessKm, *km });
            ++first.brokenPairs;
            ++second.brokenPairs;
            first.brokenWithNext = first.brokenWithNext || b == a + 1;
        }
    }
    if (pairs.empty())
        return verdicts;

    // The same as sets, for the search, when there are few enough takers.
    const bool searched = takers.size() <= kMostSearchedHops;
    std::vector<HopSet> brokenWith(
        searched ? takers.size() : 0, HopSet(searched ? takers.size() : 0));
    for (std::size_t k = 0; searched && k < pairs.size(); ++k) {
        brokenWith[pairs[k].a].add(static_cast<std::size_t>(pairs[k].b));
        brokenWith[pairs[k].b].add(static_cast<std::size_t>(pairs[k].a));
    }

    for (int k = 0; k < count; ++k) {
        takers[k].agrees = (k > 0 && !takers[k - 1].brokenWithNext)
            || (k + 1 < count && !takers[k].brokenWithNext);
    }

    if (searched) {
        // Each part of the graph of broken pairs alone.
        HopSet seen(takers.size());
        for (std::size_t k = 0; k < takers.size(); ++k) {
            if (seen.has(k) || takers[k].brokenPairs == 0)
                continue;
            HopSet part(takers.size());
            HopSet reached(takers.size());
            reached.add(k);
            while (const std::optional<std::size_t> next = reached.first()) {
                reached.remove(*next);
                part.add(*next);
                reached.addAll(brokenWith[*next]);
                reached.removeAll(part);
            }
            seen.addAll(part);
            judgePart(takers, pairs, brokenWith, part, mostSearchSteps);
        }
    } else {
        judgeByPairs(takers, pairs, [](int) { return true; });
    }

    // The clean hop with the smallest time bounds every doubtful one the tightest.
    const Taker* anchor = nullptr;
    for (const Taker& hop : takers) {
        if (hop.judgement == Judgement::clean && (!anchor || hop.timeMs < anchor->timeMs))
            anchor = &hop;
    }

    // Each hop's worst pair (the first in route order among equals): with any partner for a
    // doubtful hop, with an undecided one for an undecided hop.
    std::vector<const BrokenPair*> worst(takers.size(), nullptr);
    const auto noteWorst = [&](int hop, int partner, const BrokenPair& pair) {
        const Judgement judgement = takers[hop].judgement;
        if (judgement == Judgement::clean
            || (judgement == Judgement::undecided
                && takers[partner].judgement != Judgement::undecided))
            return;
        if (!worst[hop] || pair.excessKm > worst[hop]->excessKm)
            worst[hop] = &pair;
    };
    for (const BrokenPair& pair : pairs) {
        noteWorst(pair.a, pair.b, pair);
        noteWorst(pair.b, pair.a, pair);
    }

    for (int k = 0; k < count; ++k) {
        const Taker& hop = takers[k];
        if (hop.judgement == Judgement::clean)
            continue;
        const bool doubtful = hop.judgement == Judgement::doubtful;
        const BrokenPair& pair = *worst[k];
        const Taker& partner = takers[pair.a == k ? pair.b : pair.a];
        const HopSample& sample = hops.at(hop.index);
        const HopSample& partnerSample = hops.at(partner.index);
        Verdict& verdict = verdicts[hop.index];
        verdict.partner = partnerSample.number;
        if (doubtful) {
            verdict.doubtful = true;
            verdict.reason = reasonText(
                sample.place, partnerSample.place, pair.km, std::max(hop.timeMs, partner.timeMs));
            if (anchor) {
                const HopSample& anchorSample = hops.at(anchor->index);
                verdict.region = Region { anchorSample.number, anchorSample.latitude,
                    anchorSample.longitude, kFibreKmPerMs * (hop.timeMs + anchor->timeMs) / 2 };
            }
        } else {
            verdict.undecided = true;
            verdict.reason = undecidedText(sample.number, partnerSample.number);
        }
    }
    return verdicts;
}

bool fitsWith(const HopSample& candidate, const QList<HopSample>& others)
{
    if (!validTime(candidate.timeMs))
        return true;
    const UnitVector at = unitVector(candidate.latitude, candidate.longitude);
    return std::none_of(others.cbegin(), others.cend(), [&](const HopSample& other) {
        return other.located && validTime(other.timeMs)
            && brokenKm(
                at, *candidate.timeMs, unitVector(other.latitude, other.longitude), *other.timeMs);
    });
}

} // namespace SpeedOfLight
