#include "core/geo/GeoLocation.h"
#include "core/map/MapOverlays.h"
#include "core/paint/WorldMapPainting.h"
#include "core/trace/Hop.h"
#include "core/trace/HopMarks.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using MapOverlays::HopMark;
using MapOverlays::Ring;

namespace {

Hop hop(const char* latitude, const char* longitude, Hop::Lookup lookup = Hop::Lookup::Answered)
{
    Hop result;
    result.listed = true;
    result.lookup = lookup;
    result.location.latitude = QString::fromLatin1(latitude);
    result.location.longitude = QString::fromLatin1(longitude);
    return result;
}

// A listed hop whose place was answered, without loss.
HopMark mark(double latitude, double longitude)
{
    return { Coordinates { latitude, longitude }, 0, true, true, false };
}

} // namespace

// The rings over the map, as data: which hops get one, in which colour and order.
class tst_MapOverlays : public QObject {
    Q_OBJECT
private slots:
    void coordinates_data();
    void coordinates();
    void marksOfHops();
    void ringsFollowTheChoice();
    void paintedRingsSitOnTheirPlaces();
};

void tst_MapOverlays::coordinates_data()
{
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<QString>("longitude");
    QTest::addColumn<bool>("located");
    // A number off the globe: the server gave a value out of range.
    QTest::addColumn<bool>("outOfRange");
    QTest::newRow("numbers") << "52.5"
                             << "-13.25" << true << false;
    QTest::newRow("blanks around") << " 0 "
                                   << "\t180\r\n"
                                   << true << false;
    QTest::newRow("latitude missing") << ""
                                      << "13" << false << false;
    QTest::newRow("longitude not a number") << "52"
                                            << "east" << false << false;
    QTest::newRow("trailing text") << "52 N"
                                   << "13" << false << false;
    QTest::newRow("the pole and the date line") << "-90"
                                                << "-180" << true << false;
    QTest::newRow("latitude below the pole") << "-100.5"
                                             << "20" << false << true;
    QTest::newRow("longitude past the date line") << "10"
                                                  << "400" << false << true;
    QTest::newRow("huge") << "1e308"
                          << "20" << false << true;
    QTest::newRow("endless") << "10"
                             << "-inf" << false << true;
    QTest::newRow("not a number") << "nan"
                                  << "20" << false << true;
}

void tst_MapOverlays::coordinates()
{
    QFETCH(QString, latitude);
    QFETCH(QString, longitude);
    QFETCH(bool, located);
    QFETCH(bool, outOfRange);
    GeoLocation place;
    place.latitude = latitude;
    place.longitude = longitude;
    const std::optional<Coordinates> found = place.coordinates();
    QCOMPARE(found.has_value(), located);
    QCOMPARE(place.outOfRange(), outOfRange);
    if (located)
        QCOMPARE(*found,
            (Coordinates { latitude.trimmed().toDouble(), longitude.trimmed().toDouble() }));
}

void tst_MapOverlays::marksOfHops()
{
    Hop lossy = hop("10", "20");
    lossy.record({ Probe { QStringLiteral("203.0.113.1"), 1.0, {} }, Probe {} });
    Hop doubtful = hop("30", "40");
    doubtful.doubtful = true;
    Hop unlisted = hop("50", "60");
    unlisted.listed = false;
    const QList<Hop> hops
        = { lossy, doubtful, unlisted, hop("70", "80", Hop::Lookup::Pending), hop("", "80") };

    // A hop without probes counts as no loss.
    QCOMPARE(HopMarks::fromHops(hops),
        (QList<HopMark> { { Coordinates { 10, 20 }, 50, true, true, false },
            { Coordinates { 30, 40 }, 0, true, true, true },
            { Coordinates { 50, 60 }, 0, false, true, false },
            { Coordinates { 70, 80 }, 0, true, false, false },
            { std::nullopt, 0, true, true, false } }));
}

void tst_MapOverlays::ringsFollowTheChoice()
{
    HopMark lossy = mark(10, 20);
    lossy.lossPercent = 50;
    HopMark doubtful = mark(30, 40);
    doubtful.doubtful = true;
    HopMark unlisted = mark(50, 60);
    unlisted.listed = false;
    HopMark pending = mark(70, 80);
    pending.answered = false;
    HopMark unlocated = mark(0, 80);
    unlocated.place.reset();
    const QList<HopMark> hops = { lossy, doubtful, unlisted, pending, unlocated };

    QCOMPARE(MapOverlays::rings(hops, {}), QList<Ring> {});
    // Half the probes lost: between green and red.
    const QList<Ring> byLoss = MapOverlays::rings(hops, { true, false, std::nullopt });
    QCOMPARE(byLoss,
        (QList<Ring> { { { 10, 20 }, qRgb(127, 100, 0) }, { { 30, 40 }, qRgb(0, 200, 0) } }));
    // The doubtful hop is ringed even when it is not listed, but not before its place is
    // answered; the selected ring comes last.
    unlisted.doubtful = true;
    pending.doubtful = true;
    const QList<HopMark> withUnlisted = { doubtful, unlisted, pending };
    QCOMPARE(MapOverlays::rings(withUnlisted, { true, true, Coordinates { -1, -2 } }),
        (QList<Ring> { { { 30, 40 }, qRgb(0, 200, 0) },
            { { 30, 40 }, MapOverlays::kDoubtfulColour },
            { { 50, 60 }, MapOverlays::kDoubtfulColour },
            { { -1, -2 }, MapOverlays::kSelectedColour } }));
}

void tst_MapOverlays::paintedRingsSitOnTheirPlaces()
{
    QImage canvas(720, 360, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter g(&canvas);
        // Latitude 0, longitude 90: x = 360 / 2 = 180, y = 360 / 2 = 180, panned by 7 pixels.
        MapOverlays::paint(g, { { { 0, 90 }, MapOverlays::kSelectedColour } }, 1);
    }
    const int x = 180 - 7;
    QCOMPARE(canvas.pixel(x, 180), qRgb(0, 0, 0));
    QVERIFY(qGray(canvas.pixel(x + 6, 180)) > 128);
    QVERIFY(qGray(canvas.pixel(x, 180 - 6)) > 128);
}

QTEST_GUILESS_MAIN(tst_MapOverlays)
#include "tst_mapoverlays.moc"
