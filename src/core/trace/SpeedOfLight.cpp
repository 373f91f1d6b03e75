#include "core/trace/SpeedOfLight.h"

#include <algorithm>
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
// any number of database places (a route checks at most a few hundred hops), a hop itself
// outweighs any number of agreements, and agreeing with a neighbour outweighs nothing.
constexpr qint64 kCostOfNamedPlace = qint64(1) << 40;
constexpr qint64 kCostOfHop = qint64(1) << 20;
constexpr qint64 kCostOfAgreement = 1;

// How many steps the search of one part of the graph may take before it falls back: far more
// than any real route needs, few enough to stay in milliseconds.
constexpr int kMostSearchSteps = 20000;

struct BrokenPair {
    int partner = 0; // a taker's index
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
    // In route order, partners ascending.
    std::vector<BrokenPair> broken;
    bool agrees = false;
    Judgement judgement = Judgement::clean;
};

qint64 blameCost(const Taker& hop)
{
    return kCostOfHop + (hop.placeFromName ? kCostOfNamedPlace : 0)
        + (hop.agrees ? kCostOfAgreement : 0);
}

// The distance of a pair that breaks the rule; none when the pair keeps it.
std::optional<double> brokenKm(const UnitVector& a, double aMs, const UnitVector& b, double bMs)
{
    constexpr double kChordPerArcKm = 2 / (std::numbers::pi * kEarthRadiusKm);
    const double squaredChord = chordSquared(a, b);
    const double limitKm = kFibreKmPerMs * (aMs + bMs) / 2;
    // An arc is at most π/2 times its chord: a pair this close needs no asin.
    const double surelyWithin = limitKm * kChordPerArcKm;
    if (squaredChord <= surelyWithin * surelyWithin)
        return std::nullopt;
    const double km = arcKm(squaredChord);
    if (km <= limitKm)
        return std::nullopt;
    return km;
}

// A set of a part's hops, by their place in the part.
class HopSet {
public:
    explicit HopSet(std::size_t size = 0)
        : m_words((size + 63) / 64, 0)
    {
    }
    static HopSet all(std::size_t size)
    {
        HopSet set(size);
        for (std::size_t i = 0; i < size; ++i)
            set.add(i);
        return set;
    }
    void add(std::size_t i) { m_words[i / 64] |= std::uint64_t(1) << (i % 64); }
    void remove(std::size_t i) { m_words[i / 64] &= ~(std::uint64_t(1) << (i % 64)); }
    bool has(std::size_t i) const { return ((m_words[i / 64] >> (i % 64)) & 1) != 0; }
    bool empty() const
    {
        return std::all_of(
            m_words.cbegin(), m_words.cend(), [](std::uint64_t w) { return w == 0; });
    }
    int countIn(const HopSet& other) const
    {
        int count = 0;
        for (std::size_t w = 0; w < m_words.size(); ++w)
            count += std::popcount(m_words[w] & other.m_words[w]);
        return count;
    }
    void keepOnly(const HopSet& other)
    {
        for (std::size_t w = 0; w < m_words.size(); ++w)
            m_words[w] &= other.m_words[w];
    }
    void removeAll(const HopSet& other)
    {
        for (std::size_t w = 0; w < m_words.size(); ++w)
            m_words[w] &= ~other.m_words[w];
    }
    void addAll(const HopSet& other)
    {
        for (std::size_t w = 0; w < m_words.size(); ++w)
            m_words[w] |= other.m_words[w];
    }
    // Calls f with each member, ascending.
    template <typename F> void forEach(F&& f) const
    {
        for (std::size_t w = 0; w < m_words.size(); ++w) {
            for (std::uint64_t bits = m_words[w]; bits != 0; bits &= bits - 1)
                f(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        }
    }
    std::optional<std::size_t> first() const
    {
        for (std::size_t w = 0; w < m_words.size(); ++w) {
            if (m_words[w] != 0)
                return w * 64 + static_cast<std::size_t>(std::countr_zero(m_words[w]));
        }
        return std::nullopt;
    }

private:
    std::vector<std::uint64_t> m_words;
};

// The cheapest sets of hops of one part that have a member in every broken pair, searched as
// their complements: the dearest sets of hops no two of which are a broken pair. Every dearest
// such set is found, so that what they share and what they differ in is known.
class CheapestBlame {
public:
    CheapestBlame(std::vector<qint64> costs, std::vector<HopSet> brokenWith)
        : m_costs(std::move(costs))
        , m_brokenWith(std::move(brokenWith))
        , m_inSome(m_costs.size())
        , m_inEvery(m_costs.size())
    {
    }

    // False when the part took too many steps: then nothing is known.
    bool search()
    {
        const std::size_t size = m_costs.size();
        return step(HopSet::all(size), HopSet(size), 0);
    }
    // The hops blamed by every cheapest set, and those blamed by none.
    bool blamedAlways(std::size_t hop) const { return !m_inSome.has(hop); }
    bool blamedNever(std::size_t hop) const { return m_inEvery.has(hop); }

private:
    bool step(HopSet open, HopSet kept, qint64 keptCost)
    {
        if (++m_steps > kMostSearchSteps)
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
        if (m_best && keptCost + bound(open) < *m_best)
            return true;

        // Keep the busiest hop first: it rules out the most, and is the dearest among equals.
        HopSet withIt = open;
        withIt.removeAll(m_brokenWith[*busiest]);
        withIt.remove(*busiest);
        HopSet keptWithIt = kept;
        keptWithIt.add(*busiest);
        if (!step(std::move(withIt), std::move(keptWithIt), keptCost + m_costs[*busiest]))
            return false;
        open.remove(*busiest);
        return step(std::move(open), std::move(kept), keptCost);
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
    // other, at most one, so at most the dearest of the group.
    qint64 bound(const HopSet& open) const
    {
        qint64 most = 0;
        HopSet left = open;
        while (const std::optional<std::size_t> start = left.first()) {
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

    std::vector<qint64> m_costs;
    std::vector<HopSet> m_brokenWith;
    HopSet m_inSome; // kept by some dearest set: blamed by not every cheapest one
    HopSet m_inEvery; // kept by every dearest set: blamed by no cheapest one
    std::optional<qint64> m_best;
    int m_steps = 0;
};

// For a part the search gave up on: each broken pair alone blames its worse member (a database
// place before a named one, then more broken pairs, then agreeing with nothing); a pair whose
// members are even leaves both undecided, unless another pair blames one of them.
void judgeByPairs(std::vector<Taker>& takers, const std::vector<int>& part)
{
    const auto blame = [&](const Taker& hop) {
        return std::make_tuple(!hop.placeFromName, hop.broken.size(), !hop.agrees);
    };
    std::vector<int> tied;
    for (const int a : part) {
        for (const BrokenPair& pair : takers[a].broken) {
            const int b = pair.partner;
            if (b < a)
                continue;
            const auto blameA = blame(takers[a]);
            const auto blameB = blame(takers[b]);
            if (blameA > blameB) {
                takers[a].judgement = Judgement::doubtful;
            } else if (blameB > blameA) {
                takers[b].judgement = Judgement::doubtful;
            } else {
                tied.push_back(a);
                tied.push_back(b);
            }
        }
    }
    for (std::size_t k = 0; k < tied.size(); k += 2) {
        Taker& a = takers[tied[k]];
        Taker& b = takers[tied[k + 1]];
        if (a.judgement == Judgement::doubtful || b.judgement == Judgement::doubtful)
            continue;
        a.judgement = Judgement::undecided;
        b.judgement = Judgement::undecided;
    }
}

void judgePart(std::vector<Taker>& takers, const std::vector<int>& part)
{
    std::vector<int> place(takers.size(), -1);
    for (std::size_t k = 0; k < part.size(); ++k)
        place[part[k]] = static_cast<int>(k);
    std::vector<qint64> costs;
    std::vector<HopSet> brokenWith;
    costs.reserve(part.size());
    brokenWith.reserve(part.size());
    for (const int hop : part) {
        costs.push_back(blameCost(takers[hop]));
        HopSet partners(part.size());
        for (const BrokenPair& pair : takers[hop].broken)
            partners.add(static_cast<std::size_t>(place[pair.partner]));
        brokenWith.push_back(std::move(partners));
    }
    CheapestBlame search(std::move(costs), std::move(brokenWith));
    if (!search.search()) {
        judgeByPairs(takers, part);
        return;
    }
    for (std::size_t k = 0; k < part.size(); ++k) {
        Taker& hop = takers[part[k]];
        if (search.blamedAlways(k))
            hop.judgement = Judgement::doubtful;
        else if (!search.blamedNever(k))
            hop.judgement = Judgement::undecided;
    }
}

// "8,270": the digits of a value of at least 0, grouped by thousands.
void appendGrouped(QString& text, qint64 value)
{
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = count - 1; i >= 0; --i) {
        text += QLatin1Char(digits[i]);
        if (i > 0 && i % 3 == 0)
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
    return QStringLiteral("one of hops %1 and %2 is misplaced")
        .arg(std::min(number, partnerNumber))
        .arg(std::max(number, partnerNumber));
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

QList<Verdict> check(const QList<HopSample>& hops)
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
            takers.push_back(std::move(taker));
        }
    }

    const int count = static_cast<int>(takers.size());
    for (int a = 0; a < count; ++a) {
        for (int b = a + 1; b < count; ++b) {
            Taker& first = takers[a];
            Taker& second = takers[b];
            const std::optional<double> km
                = brokenKm(first.at, first.timeMs, second.at, second.timeMs);
            if (!km)
                continue;
            const double excessKm = *km - kFibreKmPerMs * (first.timeMs + second.timeMs) / 2;
            first.broken.push_back({ b, excessKm, *km });
            second.broken.push_back({ a, excessKm, *km });
        }
    }
    const auto brokenPair = [&](int a, int b) {
        const std::vector<BrokenPair>& pairs = takers[a].broken;
        return std::any_of(pairs.cbegin(), pairs.cend(),
            [b](const BrokenPair& pair) { return pair.partner == b; });
    };
    for (int k = 0; k < count; ++k) {
        takers[k].agrees
            = (k > 0 && !brokenPair(k, k - 1)) || (k + 1 < count && !brokenPair(k, k + 1));
    }

    // Each part of the graph of broken pairs alone, its hops in route order.
    std::vector<bool> seen(takers.size(), false);
    std::vector<int> part;
    for (int k = 0; k < count; ++k) {
        if (seen[k] || takers[k].broken.empty())
            continue;
        part.assign(1, k);
        seen[k] = true;
        for (std::size_t next = 0; next < part.size(); ++next) {
            for (const BrokenPair& pair : takers[part[next]].broken) {
                if (!seen[pair.partner]) {
                    seen[pair.partner] = true;
                    part.push_back(pair.partner);
                }
            }
        }
        std::sort(part.begin(), part.end());
        judgePart(takers, part);
    }

    // The clean hop with the smallest time bounds every doubtful one the tightest.
    const Taker* anchor = nullptr;
    for (const Taker& hop : takers) {
        if (hop.judgement == Judgement::clean && (!anchor || hop.timeMs < anchor->timeMs))
            anchor = &hop;
    }

    for (const Taker& hop : takers) {
        if (hop.judgement == Judgement::clean)
            continue;
        const bool doubtful = hop.judgement == Judgement::doubtful;
        // The worst pair, with any partner for a doubtful hop, with an undecided one otherwise.
        const BrokenPair* worst = nullptr;
        for (const BrokenPair& pair : hop.broken) {
            if (!doubtful && takers[pair.partner].judgement != Judgement::undecided)
                continue;
            if (!worst || pair.excessKm > worst->excessKm)
                worst = &pair;
        }
        const Taker& partner = takers[worst->partner];
        const HopSample& sample = hops.at(hop.index);
        const HopSample& partnerSample = hops.at(partner.index);
        Verdict& verdict = verdicts[hop.index];
        verdict.partner = partnerSample.number;
        if (doubtful) {
            verdict.doubtful = true;
            verdict.reason = reasonText(
                sample.place, partnerSample.place, worst->km, std::max(hop.timeMs, partner.timeMs));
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
