/*
 * Checks which hops are doubted because their locations lie too far apart for their round-trip
 * times, and the distance function such a check rests on. Rows for check() pair a list of hops
 * with the doubts expected; hops without an entry have to come out undoubted. Rows for
 * greatCircle() give two points and their distance, which is tried in both directions. The spots
 * and helpers at the top keep the rows short.
 */
#include "core/trace/SpeedOfLight.h"

#include <QTest>

#include <algorithm>
#include <cmath>

using SpeedOfLight::HopSample;

namespace {

struct Spot {
    const char* name;
    double latitude;
    double longitude;
};

// The distances in the expected messages follow from these coordinates, so changing a spot means
// recomputing the texts that name it.
const Spot sanFrancisco { "San Francisco", 37.7749, -122.4194 };
const Spot tokyo { "Tokyo", 35.6762, 139.6503 };
const Spot london { "London", 51.5074, -0.1278 };
const Spot dublin { "Dublin", 53.3498, -6.2603 };
const Spot newYork { "New York", 40.7128, -74.0060 };
const Spot frankfurt { "Frankfurt", 50.1109, 8.6821 };
const Spot warsaw { "Warsaw", 52.2297, 21.0122 };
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

// The verdict expected for one hop: its number, the exact message, and the number of the hop it
// conflicts with.
struct Doubt {
    int number;
    QString reason;
    int partner;
};

} // namespace

// The test tables store and fetch their columns through Qt's meta-type system, which has to know
// these list types. The macro belongs outside any namespace.
Q_DECLARE_METATYPE(QList<HopSample>)
Q_DECLARE_METATYPE(QList<Doubt>)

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
        // The two times add up: a round trip of 1 ms covers 100 km each way, so 27.9 + 27.9 = 55.8
        // ms allows 5,580 km, just more than the 5,570 between the cities. With 27.8 ms each, as
        // in the next row, it is 5,560 km and too little.
        QTest::newRow("just within the limit")
            << QList<HopSample> { hop(1, london, 27.9), hop(2, newYork, 27.9) } << QList<Doubt> {};
        QTest::newRow("just beyond the limit: a tie marks both")
            << QList<HopSample> { hop(1, london, 27.8), hop(2, newYork, 27.8) }
            << QList<Doubt> {
                   { 1, "London and New York are 5,570 km apart, but both answered within 27.8 ms",
                       2 },
                   { 2, "New York and London are 5,570 km apart, but both answered within 27.8 ms",
                       1 },
               };
        // Tokyo breaks a pair with each of the three others, each of them only with Tokyo. Its
        // worst pair is with hop 2, the smallest sum of times; the time named is the larger of
        // that pair's, 0.312 rounded up.
        QTest::newRow("one hop 8,275 km away within 1 ms")
            << QList<HopSample> { hop(1, sanFrancisco, 0.6), hop(2, sanFrancisco, 0.312),
                   hop(3, tokyo, 0.2), hop(4, sanFrancisco, 0.9) }
            << QList<Doubt> { { 3,
                   "Tokyo and San Francisco are 8,275 km apart, but both answered within 0.4 ms",
                   2 } };
        // Tokyo is in three broken pairs; London and Warsaw are each in two: with Tokyo, and with
        // each other (1,449 km within 5.5 and 8 ms), a pair whose members tie.
        QTest::newRow("two broken pairs apart from the worst hop")
            << QList<HopSample> { hop(1, frankfurt, 1.0), hop(2, tokyo, 1.5), hop(3, london, 5.5),
                   hop(4, warsaw, 8.0) }
            << QList<Doubt> {
                   { 2, "Tokyo and Frankfurt are 9,331 km apart, but both answered within 1.5 ms",
                       1 },
                   { 3, "London and Tokyo are 9,559 km apart, but both answered within 5.5 ms", 2 },
                   { 4, "Warsaw and Tokyo are 8,578 km apart, but both answered within 8 ms", 2 },
               };
        // Without a time the Tokyo hop forms no pair, though 8,275 km from its neighbours. The
        // negative time in the next row is treated the same way.
        QTest::newRow("hop without a time") << QList<HopSample> { hop(1, sanFrancisco, 0.3),
            hop(2, tokyo, std::nullopt), hop(3, sanFrancisco, 0.5) }
                                            << QList<Doubt> {};
        QTest::newRow("negative time") << QList<HopSample> { hop(1, sanFrancisco, 0.3),
            hop(2, tokyo, -1.0) } << QList<Doubt> {};
        QTest::newRow("single located hop")
            << QList<HopSample> { hop(1, tokyo, 0.3) } << QList<Doubt> {};
        // At 0.2 ms either Tokyo hop would break a pair with San Francisco, so this passes only if
        // each flag alone keeps a hop out.
        QTest::newRow("unlisted and unlocated hops")
            << QList<HopSample> { hop(1, sanFrancisco, 0.3), unlisted(2, tokyo, 0.2),
                   unlocated(3, tokyo, 0.2), hop(4, sanFrancisco, 0.5) }
            << QList<Doubt> {};
        // 0.1 + 0.15 ms allows 25 km, enough for the 21 km between them. Taking the longitudes as
        // 359.8 degrees apart, the long way round, would cast doubt on both.
        QTest::newRow("antimeridian pair") << QList<HopSample> { hop(1, eastOfTheLine, 0.1),
            hop(2, westOfTheLine, 0.15) } << QList<Doubt> {};
        QTest::newRow("no hops") << QList<HopSample> {} << QList<Doubt> {};
    }

    void check()
    {
        QFETCH(QList<HopSample>, hops);
        QFETCH(QList<Doubt>, doubts);

        const QList<SpeedOfLight::Verdict> verdicts = SpeedOfLight::check(hops);
        // There is one verdict per hop, in the same order, undoubted hops included. The sizes are
        // compared first because the loop indexes both lists with i.
        QCOMPARE(verdicts.size(), hops.size());
        for (qsizetype i = 0; i < hops.size(); ++i) {
            const int number = hops.at(i).number;
            // Doubts are found by hop number and not by position, since the expected list leaves
            // out the undoubted hops.
            const auto doubt = std::find_if(doubts.cbegin(), doubts.cend(),
                [number](const Doubt& d) { return d.number == number; });
            const SpeedOfLight::Verdict& verdict = verdicts.at(i);
            QVERIFY2(verdict.doubtful == (doubt != doubts.cend()),
                qPrintable(QStringLiteral("hop %1").arg(number)));
            // An undoubted hop has an empty reason and partner 0, which is no hop's number as the
            // rows count from 1.
            QCOMPARE(verdict.reason, doubt != doubts.cend() ? doubt->reason : QString());
            QCOMPARE(verdict.partner, doubt != doubts.cend() ? doubt->partner : 0);
        }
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
