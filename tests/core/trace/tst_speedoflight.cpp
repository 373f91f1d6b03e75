#include "core/trace/SpeedOfLight.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <vector>

using SpeedOfLight::HopSample;

namespace {

struct Spot {
    const char* name;
    double latitude;
    double longitude;
};

const Spot sanFrancisco { "San Francisco", 37.7749, -122.4194 };
const Spot tokyo { "Tokyo", 35.6762, 139.6503 };
const Spot london { "London", 51.5074, -0.1278 };
const Spot dublin { "Dublin", 53.3498, -6.2603 };
const Spot newYork { "New York", 40.7128, -74.0060 };
const Spot frankfurt { "Frankfurt", 50.1109, 8.6821 };
const Spot warsaw { "Warsaw", 52.2297, 21.0122 };
const Spot sydney { "Sydney", -33.8688, 151.2093 };
// On either side of the antimeridian, 21 km apart.
const Spot eastOfTheLine { "Labasa", -17.8, 179.9 };
const Spot westOfTheLine { "Lakeba", -17.8, -179.9 };

// Makes a hop that takes part in the check, with both flags set; unlisted() and unlocated() each
// clear one of them.
HopSample hop(int number, const Spot& spot, std::optional<double> ms)
{
    return { number, true, true, spot.latitude, spot.longitude, QString::fromUtf8(spot.name), ms };
}

HopSample unlisted(int number, const Spot& spot, double ms)
{
    HopSample sample = hop(number, spot, ms);
    sample.listed = false;
    return sample;
}

// Coordinates left in place, as a caller might, but not marked as a location.
HopSample unlocated(int number, const Spot& spot, double ms)
{
    HopSample sample = hop(number, spot, ms);
    sample.located = false;
    return sample;
}

// Its place read from its router name.
HopSample named(int number, const Spot& spot, double ms)
{
    HopSample sample = hop(number, spot, ms);
    sample.placeFromName = true;
    return sample;
}

// What a hop that is not clean should be told; a hop not in the list should be clean.
struct Doubt {
    int number;
    bool doubtful; // else undecided
    QString reason;
    int partner;
    // For a doubtful hop, the clean hop its region is drawn around and the radius.
    int regionHop = 0;
    double radiusKm = 0;
};

Doubt doubtful(int number, const char* reason, int partner, int regionHop, double radiusKm)
{
    return { number, true, QString::fromUtf8(reason), partner, regionHop, radiusKm };
}

Doubt undecided(int number, int partner)
{
    return { number, false,
        QStringLiteral("one of hops %1 and %2 is misplaced")
            .arg(std::min(number, partner))
            .arg(std::max(number, partner)),
        partner };
}

void checkVerdicts(const QList<HopSample>& hops, const QList<Doubt>& doubts,
    const QList<SpeedOfLight::Verdict>& verdicts, const char* how)
{
    for (qsizetype i = 0; i < hops.size(); ++i) {
        const int number = hops.at(i).number;
        const auto doubt = std::find_if(doubts.cbegin(), doubts.cend(),
            [number](const Doubt& d) { return d.number == number; });
        const bool clean = doubt == doubts.cend();
        const SpeedOfLight::Verdict& verdict = verdicts.at(i);
        const QByteArray which = QByteArray(how) + ", hop " + QByteArray::number(number);
        QVERIFY2(verdict.doubtful == (!clean && doubt->doubtful), which.constData());
        QVERIFY2(verdict.undecided == (!clean && !doubt->doubtful), which.constData());
        QCOMPARE(verdict.reason, clean ? QString() : doubt->reason);
        QCOMPARE(verdict.partner, clean ? 0 : doubt->partner);
        if (clean || doubt->regionHop == 0) {
            QVERIFY2(!verdict.region, which.constData());
            continue;
        }
        QVERIFY2(verdict.region, which.constData());
        const auto around = std::find_if(hops.cbegin(), hops.cend(),
            [&](const HopSample& h) { return h.number == doubt->regionHop; });
        QCOMPARE(verdict.region->hop, doubt->regionHop);
        QCOMPARE(verdict.region->latitude, around->latitude);
        QCOMPARE(verdict.region->longitude, around->longitude);
        QVERIFY2(std::abs(verdict.region->radiusKm - doubt->radiusKm) < 1e-9,
            qPrintable(QString::number(verdict.region->radiusKm)));
    }
}

} // namespace

Q_DECLARE_METATYPE(QList<HopSample>)
Q_DECLARE_METATYPE(QList<Doubt>)
Q_DECLARE_METATYPE(HopSample)

class TestSpeedOfLight : public QObject {
    Q_OBJECT

private slots:
    void check_data()
    {
        QTest::addColumn<QList<HopSample>>("hops");
        QTest::addColumn<QList<Doubt>>("doubts");

        // London to New York is 5,570 km: light in fibre needs 27.85 ms for each way.
        QTest::newRow("plausible transatlantic route") << QList<HopSample> { hop(1, london, 1.2),
            hop(2, london, 2.5), hop(3, dublin, 9.8), hop(4, newYork, 66.0), hop(5, newYork, 68.3),
            hop(6, sanFrancisco, 139.5) } << QList<Doubt> {};
        QTest::newRow("just within the limit")
            << QList<HopSample> { hop(1, london, 27.9), hop(2, newYork, 27.9) } << QList<Doubt> {};
        // Nothing tells which of the two is wrong: neither is blamed.
        QTest::newRow("a single broken pair with equal evidence")
            << QList<HopSample> { hop(1, london, 27.8), hop(2, newYork, 27.8) }
            << QList<Doubt> { undecided(1, 2), undecided(2, 1) };
        QTest::newRow("a place from a router name settles a tie")
            << QList<HopSample> { hop(1, london, 27.8), named(2, newYork, 27.8) }
            << QList<Doubt> { doubtful(1,
                   "London and New York are 5,570 km apart, but both answered within 27.8 ms", 2, 2,
                   5560) };
        // Hop 1 alone would explain both pairs, but its place fitted its neighbours' times when
        // it was read from its name: the two database places are blamed instead.
        QTest::newRow("a named place is blamed after any number of database places")
            << QList<HopSample> { named(1, sanFrancisco, 0.3), hop(2, tokyo, 0.4),
                   hop(3, tokyo, 0.5) }
            << QList<Doubt> {
                   doubtful(2,
                       "Tokyo and San Francisco are 8,275 km apart, but both answered within 0.4 "
                       "ms",
                       1, 1, 70),
                   doubtful(3,
                       "Tokyo and San Francisco are 8,275 km apart, but both answered within 0.5 "
                       "ms",
                       1, 1, 80),
               };
        // London fits Dublin before it; New York, the last located hop, fits nothing but the
        // hop it breaks with (hop 4, unlocated, is not its neighbour).
        QTest::newRow("agreeing with the hop beyond the pair settles a tie")
            << QList<HopSample> { hop(1, dublin, 40.0), hop(2, london, 30.0), hop(3, newYork, 20.0),
                   unlocated(4, newYork, 25.0) }
            << QList<Doubt> { doubtful(3,
                   "New York and London are 5,570 km apart, but both answered within 30 ms", 2, 2,
                   5000) };
        // Tokyo breaks a pair with each of the three others, each of them only with Tokyo. Its
        // worst pair is with hop 2, the smallest sum of times; the time named is the larger of
        // that pair's, 0.312 rounded up. Its region is drawn around hop 2 too, the fastest.
        QTest::newRow("one wrong place among many right ones")
            << QList<HopSample> { hop(1, sanFrancisco, 0.6), hop(2, sanFrancisco, 0.312),
                   hop(3, tokyo, 0.2), hop(4, sanFrancisco, 0.9) }
            << QList<Doubt> { doubtful(3,
                   "Tokyo and San Francisco are 8,275 km apart, but both answered within 0.4 ms", 2,
                   2, 51.2) };
        QTest::newRow("two wrong places among four right ones")
            << QList<HopSample> { hop(1, sanFrancisco, 0.3), hop(2, sanFrancisco, 0.5),
                   hop(3, tokyo, 0.6), hop(4, sanFrancisco, 0.8), hop(5, tokyo, 0.9),
                   hop(6, sanFrancisco, 1.1) }
            << QList<Doubt> {
                   doubtful(3,
                       "Tokyo and San Francisco are 8,275 km apart, but both answered within 0.6 "
                       "ms",
                       1, 1, 90),
                   doubtful(5,
                       "Tokyo and San Francisco are 8,275 km apart, but both answered within 0.9 "
                       "ms",
                       1, 1, 120),
               };
        // Either the two Tokyo hops or the two San Francisco hops are wrong. Each names its worst
        // pair, the smallest sum of times.
        QTest::newRow("two wrong and two right places, alternating")
            << QList<HopSample> { hop(1, sanFrancisco, 0.3), hop(2, tokyo, 0.4),
                   hop(3, sanFrancisco, 0.5), hop(4, tokyo, 0.6) }
            << QList<Doubt> { undecided(1, 2), undecided(2, 1), undecided(3, 2), undecided(4, 1) };
        // Three wrong places far from each other break more pairs than the two right ones: only
        // they are blamed.
        QTest::newRow("scattered wrong places outnumber the right ones")
            << QList<HopSample> { hop(1, frankfurt, 0.5), hop(2, tokyo, 0.6), hop(3, sydney, 0.7),
                   hop(4, newYork, 0.8), hop(5, frankfurt, 0.9) }
            << QList<Doubt> {
                   doubtful(2,
                       "Tokyo and New York are 10,852 km apart, but both answered within 0.8 ms", 4,
                       1, 110),
                   doubtful(3,
                       "Sydney and Frankfurt are 16,483 km apart, but both answered within 0.7 ms",
                       1, 1, 120),
                   doubtful(4,
                       "New York and Sydney are 15,989 km apart, but both answered within 0.8 ms",
                       3, 1, 130),
               };
        // The limit of the rule: wrong places that agree with each other outnumber the right
        // ones, and the times alone cannot tell, so the right ones are blamed.
        QTest::newRow("wrong places that agree outnumber the right ones")
            << QList<HopSample> { hop(1, frankfurt, 0.5), hop(2, tokyo, 0.6), hop(3, tokyo, 0.7),
                   hop(4, tokyo, 0.8), hop(5, frankfurt, 0.9) }
            << QList<Doubt> {
                   doubtful(1,
                       "Frankfurt and Tokyo are 9,331 km apart, but both answered within 0.6 ms", 2,
                       2, 110),
                   doubtful(5,
                       "Frankfurt and Tokyo are 9,331 km apart, but both answered within 0.9 ms", 2,
                       2, 150),
               };
        // Tokyo is in three broken pairs, London and Warsaw each in two: with Tokyo, and with
        // each other (1,449 km within 5.5 and 8 ms). Tokyo and one of the two explain them all.
        // London's worst pair is with Tokyo, but it names Warsaw, the other undecided hop.
        QTest::newRow("two broken pairs apart from the worst hop")
            << QList<HopSample> { hop(1, frankfurt, 1.0), hop(2, tokyo, 1.5), hop(3, london, 5.5),
                   hop(4, warsaw, 8.0) }
            << QList<Doubt> {
                   doubtful(2,
                       "Tokyo and Frankfurt are 9,331 km apart, but both answered within 1.5 ms", 1,
                       1, 250),
                   undecided(3, 4),
                   undecided(4, 3),
               };
        // The same graph, but London answered first: the region is drawn around the clean
        // Frankfurt, not the undecided London, nor the unlocated hop 5.
        QTest::newRow("a region around a clean hop only")
            << QList<HopSample> { hop(1, frankfurt, 9.0), hop(2, tokyo, 1.5), hop(3, london, 1.0),
                   hop(4, warsaw, 2.0), unlocated(5, frankfurt, 0.1) }
            << QList<Doubt> {
                   doubtful(2,
                       "Tokyo and London are 9,559 km apart, but both answered within 1.5 ms", 3, 1,
                       1050),
                   undecided(3, 4),
                   undecided(4, 3),
               };
        // New York breaks a pair with each of the others, which pair off into two broken pairs:
        // New York and one of each pair explain them all. No hop is clean.
        QTest::newRow("no clean hop to draw a region around")
            << QList<HopSample> { hop(1, newYork, 0.5), hop(2, sanFrancisco, 40.0),
                   hop(3, tokyo, 50.0), hop(4, frankfurt, 45.0), hop(5, dublin, 45.0) }
            << QList<Doubt> {
                   doubtful(1,
                       "New York and Tokyo are 10,852 km apart, but both answered within 50 ms", 3,
                       0, 0),
                   undecided(2, 4),
                   undecided(3, 5),
                   undecided(4, 2),
                   undecided(5, 3),
               };
        QTest::newRow("hop without a time") << QList<HopSample> { hop(1, sanFrancisco, 0.3),
            hop(2, tokyo, std::nullopt), hop(3, sanFrancisco, 0.5) }
                                            << QList<Doubt> {};
        QTest::newRow("negative time") << QList<HopSample> { hop(1, sanFrancisco, 0.3),
            hop(2, tokyo, -1.0) } << QList<Doubt> {};
        QTest::newRow("single located hop")
            << QList<HopSample> { hop(1, tokyo, 0.3) } << QList<Doubt> {};
        QTest::newRow("unlisted and unlocated hops")
            << QList<HopSample> { hop(1, sanFrancisco, 0.3), unlisted(2, tokyo, 0.2),
                   unlocated(3, tokyo, 0.2), hop(4, sanFrancisco, 0.5) }
            << QList<Doubt> {};
        HopSample nowhere = hop(2, tokyo, 0.2);
        nowhere.latitude = std::nan("");
        QTest::newRow("a coordinate that is not a number")
            << QList<HopSample> { hop(1, sanFrancisco, 0.3), nowhere, hop(3, sanFrancisco, 0.5) }
            << QList<Doubt> {};
        QTest::newRow("antimeridian pair") << QList<HopSample> { hop(1, eastOfTheLine, 0.1),
            hop(2, westOfTheLine, 0.15) } << QList<Doubt> {};
        QTest::newRow("no hops") << QList<HopSample> {} << QList<Doubt> {};
    }

    void check()
    {
        QFETCH(QList<HopSample>, hops);
        QFETCH(QList<Doubt>, doubts);

        const QList<SpeedOfLight::Verdict> searched = SpeedOfLight::check(hops);
        QCOMPARE(searched.size(), hops.size());
        checkVerdicts(hops, doubts, searched, "searched");
        if (QTest::currentTestFailed())
            return;
        // The fallback, with no steps to search, judges these routes alike.
        const QList<SpeedOfLight::Verdict> byPairs = SpeedOfLight::check(hops, 0);
        QCOMPARE(byPairs.size(), hops.size());
        checkVerdicts(hops, doubts, byPairs, "by pairs");
    }

    // As many hops as the route model checks, all broken with each other, or broken in a tangle,
    // searched or judged by pairs:
    // every broken pair still has a doubtful member or two undecided ones, and every reason
    // names a hop its pair is broken with.
    void check_manyBrokenPairs_data()
    {
        QTest::addColumn<QList<HopSample>>("hops");
        QTest::addColumn<int>("steps");

        QList<HopSample> everyPair;
        QList<HopSample> tangle;
        unsigned seed = 12345;
        const auto next = [&seed](int range) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 16) % static_cast<unsigned>(range));
        };
        for (int i = 0; i < 255; ++i) {
            // A spiral: every two of these are more than 70 km apart, beyond what 0.2 ms allows.
            everyPair.append({ i + 1, true, true, -80.0 + 160.0 * i / 254, 37.0 * i,
                QStringLiteral("Place %1").arg(i + 1), 0.1 });
            // Places anywhere and times up to 100 ms, which let some of their pairs through; one
            // place in ten read from a name.
            tangle.append({ i + 1, true, true, -80.0 + next(160), -180.0 + next(360),
                QStringLiteral("Place %1").arg(i + 1), next(1000) * 0.1, next(10) == 0 });
        }
        const int searched = SpeedOfLight::kMostSearchSteps;
        QTest::newRow("every pair broken, searched") << everyPair << searched;
        QTest::newRow("every pair broken, by pairs") << everyPair << 0;
        QTest::newRow("a tangle, searched") << tangle << searched;
        QTest::newRow("a tangle, by pairs") << tangle << 0;
    }

    void check_manyBrokenPairs()
    {
        QFETCH(QList<HopSample>, hops);
        QFETCH(int, steps);

        const QList<SpeedOfLight::Verdict> verdicts = SpeedOfLight::check(hops, steps);
        QCOMPARE(verdicts.size(), hops.size());
        const auto broken = [&](qsizetype a, qsizetype b) {
            const HopSample& first = hops.at(a);
            const HopSample& second = hops.at(b);
            return SpeedOfLight::greatCircleKm(
                       first.latitude, first.longitude, second.latitude, second.longitude)
                > SpeedOfLight::kFibreKmPerMs * (*first.timeMs + *second.timeMs) / 2;
        };
        int brokenPairs = 0;
        for (qsizetype a = 0; a < hops.size(); ++a) {
            bool inBrokenPair = false;
            for (qsizetype b = 0; b < hops.size(); ++b) {
                if (a == b || !broken(a, b))
                    continue;
                inBrokenPair = true;
                brokenPairs += b > a ? 1 : 0;
                QVERIFY(verdicts.at(a).doubtful || verdicts.at(b).doubtful
                    || (verdicts.at(a).undecided && verdicts.at(b).undecided));
            }
            const SpeedOfLight::Verdict& verdict = verdicts.at(a);
            QVERIFY(!(verdict.doubtful && verdict.undecided));
            if (!inBrokenPair) {
                QVERIFY(!verdict.doubtful && !verdict.undecided);
                continue;
            }
            if (!verdict.doubtful && !verdict.undecided)
                continue;
            const qsizetype partner = verdict.partner - 1;
            QVERIFY(broken(a, partner));
            QVERIFY(!verdict.undecided || verdicts.at(partner).undecided);
        }
        QVERIFY(brokenPairs > 1000);
    }

    // Small random routes against every set of hops: the doubtful hops are those in every
    // cheapest set that has a member in each broken pair, the undecided ones those in some.
    void check_againstEverySet()
    {
        unsigned seed = 777;
        const auto next = [&seed](int range) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 16) % static_cast<unsigned>(range));
        };
        for (int route = 0; route < 300; ++route) {
            const int size = 2 + next(11);
            QList<HopSample> hops;
            for (int i = 0; i < size; ++i) {
                hops.append({ i + 1, true, true, 40.0 + next(20), -10.0 + next(40),
                    QStringLiteral("Place %1").arg(i + 1), 1.0 + next(80) * 0.1, next(6) == 0 });
            }
            std::vector<std::vector<bool>> broken(size, std::vector<bool>(size, false));
            for (int a = 0; a < size; ++a) {
                for (int b = 0; b < size; ++b) {
                    const HopSample& first = hops.at(a);
                    const HopSample& second = hops.at(b);
                    broken[a][b] = SpeedOfLight::greatCircleKm(first.latitude, first.longitude,
                                       second.latitude, second.longitude)
                        > SpeedOfLight::kFibreKmPerMs * (*first.timeMs + *second.timeMs) / 2;
                }
            }
            // Blamed hops named, then blamed hops, then blamed hops that agree with a neighbour.
            std::vector<std::tuple<int, int, int>> costs;
            for (int k = 0; k < size; ++k) {
                const bool agrees
                    = (k > 0 && !broken[k][k - 1]) || (k + 1 < size && !broken[k][k + 1]);
                costs.emplace_back(hops.at(k).placeFromName ? 1 : 0, 1, agrees ? 1 : 0);
            }
            std::optional<std::tuple<int, int, int>> best;
            unsigned inSome = 0;
            unsigned inEvery = 0;
            for (unsigned set = 0; set < (1u << size); ++set) {
                bool covers = true;
                std::tuple<int, int, int> cost;
                for (int a = 0; a < size; ++a) {
                    if ((set >> a) & 1) {
                        std::get<0>(cost) += std::get<0>(costs[a]);
                        std::get<1>(cost) += std::get<1>(costs[a]);
                        std::get<2>(cost) += std::get<2>(costs[a]);
                        continue;
                    }
                    for (int b = a + 1; b < size; ++b)
                        covers = covers && (!broken[a][b] || ((set >> b) & 1));
                }
                if (!covers)
                    continue;
                if (!best || cost < *best) {
                    best = cost;
                    inSome = inEvery = set;
                } else if (cost == *best) {
                    inSome |= set;
                    inEvery &= set;
                }
            }
            const QList<SpeedOfLight::Verdict> verdicts = SpeedOfLight::check(hops);
            for (int k = 0; k < size; ++k) {
                const QByteArray which = QByteArray("route ") + QByteArray::number(route) + " hop "
                    + QByteArray::number(k + 1);
                const bool always = ((inEvery >> k) & 1) != 0;
                const bool sometimes = ((inSome >> k) & 1) != 0;
                QVERIFY2(verdicts.at(k).doubtful == always, which.constData());
                QVERIFY2(verdicts.at(k).undecided == (sometimes && !always), which.constData());
            }
        }
    }

    void fitsWith_data()
    {
        QTest::addColumn<HopSample>("candidate");
        QTest::addColumn<QList<HopSample>>("others");
        QTest::addColumn<bool>("fits");

        QTest::newRow("near enough to all")
            << hop(3, london, 5.0)
            << QList<HopSample> { hop(2, dublin, 6.0), hop(4, frankfurt, 7.0) } << true;
        QTest::newRow("too far from one")
            << hop(3, tokyo, 5.0)
            << QList<HopSample> { hop(2, tokyo, 4.0), hop(4, sanFrancisco, 6.0) } << false;
        QTest::newRow("unlisted others count")
            << hop(3, tokyo, 5.0) << QList<HopSample> { unlisted(2, sanFrancisco, 6.0) } << false;
        QTest::newRow("unlocated and untimed others do not")
            << hop(3, tokyo, 5.0)
            << QList<HopSample> { unlocated(2, sanFrancisco, 6.0),
                   hop(4, sanFrancisco, std::nullopt), hop(5, sanFrancisco, -1.0) }
            << true;
        QTest::newRow("a candidate without a time")
            << hop(3, tokyo, std::nullopt) << QList<HopSample> { hop(2, sanFrancisco, 0.5) }
            << true;
        QTest::newRow("nothing to fit") << hop(3, tokyo, 5.0) << QList<HopSample> {} << true;
    }

    void fitsWith()
    {
        QFETCH(HopSample, candidate);
        QFETCH(QList<HopSample>, others);
        QFETCH(bool, fits);

        QCOMPARE(SpeedOfLight::fitsWith(candidate, others), fits);
    }

    void greatCircle_data()
    {
        QTest::addColumn<double>("latitude1");
        QTest::addColumn<double>("longitude1");
        QTest::addColumn<double>("latitude2");
        QTest::addColumn<double>("longitude2");
        QTest::addColumn<double>("km");

        QTest::newRow("San Francisco to Tokyo")
            << 37.7749 << -122.4194 << 35.6762 << 139.6503 << 8274.61;
        QTest::newRow("London to New York") << 51.5074 << -0.1278 << 40.7128 << -74.0060 << 5570.22;
        // 0.2 degrees along the equator, at about 111.2 km per degree.
        QTest::newRow("across the antimeridian") << 0.0 << 179.9 << 0.0 << -179.9 << 22.24;
        QTest::newRow("same place") << 48.8566 << 2.3522 << 48.8566 << 2.3522 << 0.0;
        // Opposite points are half a circumference apart, the longest distance possible: pi times
        // a radius of 6,371 km is 20,015.09 km. The poles in the next row give the same.
        QTest::newRow("antipodes") << 10.0 << 20.0 << -10.0 << -160.0 << 20015.09;
        QTest::newRow("pole to pole") << 90.0 << 0.0 << -90.0 << 0.0 << 20015.09;
    }

    void greatCircle()
    {
        QFETCH(double, latitude1);
        QFETCH(double, longitude1);
        QFETCH(double, latitude2);
        QFETCH(double, longitude2);
        QFETCH(double, km);

        const double there
            = SpeedOfLight::greatCircleKm(latitude1, longitude1, latitude2, longitude2);
        const double back
            = SpeedOfLight::greatCircleKm(latitude2, longitude2, latitude1, longitude1);
        // The expected figures are rounded to two decimals, so they can be off by 0.005 km
        // themselves; the tolerance leaves room for that.
        QVERIFY2(std::abs(there - km) < 0.01, qPrintable(QString::number(there, 'f', 3)));
        // Swapping the two points must not change the distance.
        QCOMPARE(back, there);
    }
};

QTEST_GUILESS_MAIN(TestSpeedOfLight)
#include "tst_speedoflight.moc"
