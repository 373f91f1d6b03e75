#include "TestEnvironment.h"
#include "core/geo/NamePlaces.h"
#include "core/trace/PlaceFromName.h"

#include <QTest>

#include <optional>

namespace {

struct Neighbour {
    double latitude = 0;
    double longitude = 0;
    double timeMs = 0;
};

GeoLocation databasePlace(
    const QString& city, const QString& country, const QString& latitude, const QString& longitude)
{
    return { QStringLiteral("203.0.113.5"), city, QStringLiteral("Some State"), country, latitude,
        longitude };
}

} // namespace

Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(Neighbour)
Q_DECLARE_METATYPE(GeoLocation)

// Which place a router's name gives its hop, on the real table of places: only one that the
// times allow against the neighbours and that lies in the database's country.
class TestPlaceFromName : public QObject {
    Q_OBJECT

    std::optional<NamePlaces> places;
    QString missing;

private slots:
    void initTestCase()
    {
        Expected<NamePlaces> loaded = NamePlaces::load(NamePlaces::installedFile());
        if (loaded)
            places = std::move(loaded).value();
        else
            missing = loaded.error();
    }

    void choice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<GeoLocation>("database");
        QTest::addColumn<std::optional<double>>("timeMs");
        QTest::addColumn<QList<Neighbour>>("neighbours");
        // "city, country", or empty for no place from the name.
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("reason");

        const GeoLocation manchester = databasePlace("Manchester", "GB", "53.48", "-2.24");
        const Neighbour london { 51.51, -0.13, 1.0 };
        QTest::newRow("airport code with digits, no neighbour")
            << "ae-1.r01.lhr2.uk.example.net" << manchester << std::optional(5.0)
            << QList<Neighbour> {} << "London, GB"
            << "the name's lhr2 is London Heathrow";
        QTest::newRow("allowed by the neighbour's time")
            << "ae-1.r01.lhr2.uk.example.net" << manchester << std::optional(0.5)
            << QList<Neighbour> { london } << "London, GB"
            << "the name's lhr2 is London Heathrow";
        // Manchester is 260 km from London: not within 1.5 ms of a hop there.
        QTest::newRow("ruled out by the times")
            << "be-3.man1.example.net" << manchester << std::optional(0.5)
            << QList<Neighbour> { london } << QString() << QString();
        QTest::newRow("the database's city confirmed")
            << "ae-1.r01.lhr2.uk.example.net" << databasePlace("London", "GB", "51.5", "-0.12")
            << std::optional(5.0) << QList<Neighbour> {} << "London, GB"
            << "the name's lhr2 is London Heathrow";
        QTest::newRow("the same code, times that allow it")
            << "be-3.man1.example.net" << manchester << std::optional(4.0)
            << QList<Neighbour> { london } << "Manchester, GB"
            << "the name's man1 is Manchester";
        // Tokyo is 9,500 km from London: a long time allows it, a short one does not.
        QTest::newRow("across the world, a long time")
            << "xe-0-0-1.cr2.hnd1.jp.example.net" << databasePlace("Osaka", "JP", "34.69", "135.5")
            << std::optional(120.0) << QList<Neighbour> { london } << "Tokyo, JP"
            << "the name's hnd1 is Tokyo Haneda";
        QTest::newRow("across the world, a short time")
            << "xe-0-0-1.cr2.hnd1.jp.example.net" << databasePlace("Osaka", "JP", "34.69", "135.5")
            << std::optional(20.0) << QList<Neighbour> { london } << QString() << QString();
        QTest::newRow("another country than the database's")
            << "be-2.fra3.de.example.net" << databasePlace("Ashburn", "US", "39.04", "-77.49")
            << std::optional(80.0) << QList<Neighbour> {} << QString() << QString();
        QTest::newRow("no country from the database")
            << "be-2.fra3.de.example.net" << databasePlace("", "", "", "") << std::optional(80.0)
            << QList<Neighbour> {} << "Frankfurt am Main, DE"
            << "the name's fra3 is Frankfurt";
        // London in Canada and in Britain: the database's country decides.
        QTest::newRow("a city name, the country decides")
            << "et-3.london1.ca.example.net" << databasePlace("Toronto", "CA", "43.7", "-79.4")
            << std::optional(3.0) << QList<Neighbour> {} << "London, CA"
            << "the name's london1 is London";
        // The first part names no place the times allow; the next one does.
        QTest::newRow("a later part of the name")
            << "nrt1-to-lhr2.example.net" << databasePlace("", "GB", "", "") << std::optional(1.0)
            << QList<Neighbour> { london } << "London, GB"
            << "the name's lhr2 is London Heathrow";
        QTest::newRow("no time, nothing to check")
            << "ae-1.r01.lhr2.uk.example.net" << manchester << std::optional<double>()
            << QList<Neighbour> {} << QString() << QString();
        QTest::newRow("interface words, no place")
            << "pos-1-0.gig2.core1.example.net" << manchester << std::optional(5.0)
            << QList<Neighbour> {} << QString() << QString();
        QTest::newRow("an address written into the name")
            << "203-0-113-5.static.example.net" << manchester << std::optional(5.0)
            << QList<Neighbour> {} << QString() << QString();
    }

    void choice()
    {
        HOPSCOPE_REQUIRE(places, "the places table is not made (" + missing + ")");
        QFETCH(QString, name);
        QFETCH(GeoLocation, database);
        QFETCH(std::optional<double>, timeMs);
        QFETCH(QList<Neighbour>, neighbours);
        QFETCH(QString, expected);
        QFETCH(QString, reason);
        QList<SpeedOfLight::HopSample> samples;
        for (const Neighbour& neighbour : neighbours) {
            SpeedOfLight::HopSample sample;
            sample.listed = true;
            sample.located = true;
            sample.latitude = neighbour.latitude;
            sample.longitude = neighbour.longitude;
            sample.timeMs = neighbour.timeMs;
            samples.append(sample);
        }
        const std::optional<PlaceFromName::Choice> choice
            = PlaceFromName::choose(places->candidates(name), database, timeMs, samples);
        QCOMPARE(
            choice ? choice->location.city + ", " + choice->location.country : QString(), expected);
        QCOMPARE(choice ? choice->reason : QString(), reason);
        if (choice) {
            QCOMPARE(choice->location.target, database.target);
            // The state only where the database named the same city.
            QCOMPARE(choice->location.state,
                choice->location.city == database.city ? database.state : QString());
            QVERIFY(choice->location.coordinates());
        }
    }
};

QTEST_GUILESS_MAIN(TestPlaceFromName)
#include "tst_placefromname.moc"
