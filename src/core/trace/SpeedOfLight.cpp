#include "core/trace/SpeedOfLight.h"

#include <algorithm>
#include <cmath>
#include <numbers>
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

// A hop that takes part, with what the pairs found about it.
struct Taker {
    qsizetype index = 0;
    UnitVector at;
    double timeMs = 0;
    int brokenPairs = 0;
    qsizetype worstPartner = -1;
    double worstExcessKm = 0;
    double worstKm = 0;
    bool marked = false;
};

void noteBroken(Taker& hop, qsizetype partner, double excessKm, double km)
{
    ++hop.brokenPairs;
    if (hop.worstPartner < 0 || excessKm > hop.worstExcessKm) {
        hop.worstPartner = partner;
        hop.worstExcessKm = excessKm;
        hop.worstKm = km;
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

bool takesPart(const HopSample& hop)
{
    return hop.listed && hop.located && hop.timeMs && std::isfinite(*hop.timeMs)
        && *hop.timeMs >= 0;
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
        if (takesPart(hop))
            takers.push_back({ i, unitVector(hop.latitude, hop.longitude), *hop.timeMs });
    }

    // Which pairs break the rule, a triangle in pair order (a < b), so that the marks can be
    // given once every hop's count of broken pairs is known.
    const std::size_t count = takers.size();
    std::vector<unsigned char> broken(count * (count > 0 ? count - 1 : 0) / 2);
    constexpr double kChordPerArcKm = 2 / (std::numbers::pi * kEarthRadiusKm);
    std::size_t pair = 0;
    for (std::size_t a = 0; a < count; ++a) {
        for (std::size_t b = a + 1; b < count; ++b, ++pair) {
            Taker& first = takers[a];
            Taker& second = takers[b];
            const double squaredChord = chordSquared(first.at, second.at);
            const double limitKm = kFibreKmPerMs * (first.timeMs + second.timeMs) / 2;
            // An arc is at most π/2 times its chord: a pair this close needs no asin.
            const double surelyWithin = limitKm * kChordPerArcKm;
            if (squaredChord <= surelyWithin * surelyWithin)
                continue;
            const double km = arcKm(squaredChord);
            const double excessKm = km - limitKm;
            if (excessKm > 0) {
                broken[pair] = 1;
                noteBroken(first, static_cast<qsizetype>(b), excessKm, km);
                noteBroken(second, static_cast<qsizetype>(a), excessKm, km);
            }
        }
    }

    pair = 0;
    for (std::size_t a = 0; a < count; ++a) {
        for (std::size_t b = a + 1; b < count; ++b, ++pair) {
            if (broken[pair] == 0)
                continue;
            if (takers[a].brokenPairs >= takers[b].brokenPairs)
                takers[a].marked = true;
            if (takers[b].brokenPairs >= takers[a].brokenPairs)
                takers[b].marked = true;
        }
    }

    for (std::size_t k = 0; k < count; ++k) {
        const Taker& hop = takers[k];
        if (!hop.marked)
            continue;
        const Taker& partner = takers[static_cast<std::size_t>(hop.worstPartner)];
        Verdict& verdict = verdicts[hop.index];
        verdict.doubtful = true;
        verdict.partner = hops.at(partner.index).number;
        verdict.reason = reasonText(hops.at(hop.index).place, hops.at(partner.index).place,
            hop.worstKm, std::max(hop.timeMs, partner.timeMs));
    }
    return verdicts;
}

} // namespace SpeedOfLight
