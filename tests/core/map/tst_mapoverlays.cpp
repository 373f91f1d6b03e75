#include "core/geo/GeoLocation.h"
#include "core/map/MapOverlays.h"
#include "core/map/MapStyleTable.h"
#include "core/map/WorldMap.h"
#include "core/paint/WorldMapPainting.h"
#include "core/trace/Hop.h"
#include "core/trace/HopMarks.h"
#include "core/trace/RouteBranches.h"
#include "core/trace/RoutePath.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cmath>

using MapOverlays::Branch;
using MapOverlays::HopMark;
using MapOverlays::Ring;

namespace {

// The hop is listed and has no probes. Coordinates are passed as text because GeoLocation stores
// them so, which lets a test leave one empty.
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
    // The values are positional: place, loss percent, listed, answered, doubtful. The last three
    // are all bools, so swapping two of them would still compile.
    return { Coordinates { latitude, longitude }, 0, true, true, false };
}

// The places of the branch tests: A to F have one, any other name none; names ignore case.
std::optional<Coordinates> placeOf(const QString& name)
{
    const QString upper = name.toUpper();
    if (upper.size() != 1 || upper.at(0) < QLatin1Char('A') || upper.at(0) > QLatin1Char('F'))
        return std::nullopt;
    const double degrees = 10.0 * (upper.at(0).unicode() - 'A' + 1);
    return Coordinates { degrees, degrees };
}

// "A B|Y * D / A C D": paths split by " / ", hops by spaces, a hop's probes by "|", and "*"
// for a probe without answer.
QList<RoutePath> paths(const QString& text)
{
    QList<RoutePath> result;
    for (const QString& way : text.split(QStringLiteral(" / "), Qt::SkipEmptyParts)) {
        RoutePath path;
        for (const QString& hop : way.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            PathHop pathHop { int(path.hops.size()) + 1, {}, {} };
            for (const QString& probe : hop.split(QLatin1Char('|')))
                pathHop.probes.append(
                    Probe { probe == QStringLiteral("*") ? QString() : probe, 1.0, {} });
            path.hops.append(pathHop);
        }
        result.append(path);
    }
    return result;
}

// "A C D / C E": branches by their places' names.
QList<Branch> branches(const QString& text)
{
    QList<Branch> result;
    for (const QString& way : text.split(QStringLiteral(" / "), Qt::SkipEmptyParts)) {
        Branch branch;
        for (const QString& name : way.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            branch.places.append(*placeOf(name));
        result.append(branch);
    }
    return result;
}

// How far a canvas pixel is from the line between two map points, in canvas pixels.
double distance(QPointF pixel, QPointF from, QPointF to)
{
    const QPointF along = to - from;
    const double t = std::clamp(
        QPointF::dotProduct(pixel - from, along) / QPointF::dotProduct(along, along), 0.0, 1.0);
    const QPointF nearest = from + t * along - pixel;
    return std::hypot(nearest.x(), nearest.y());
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
    void branchesOfPaths_data();
    void branchesOfPaths();
    void branchesBlendOverTheMap_data();
    void branchesBlendOverTheMap();
    void branchAcrossTheEdge();
    void reachOfDoubtfulHops();
    void otherRoutesShareTheirLines();
    void otherRoutesOnTheStrip();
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
    // Missing or unreadable text is neither located nor out of range; the second flag is kept for
    // values that did parse as numbers.
    QTest::newRow("latitude missing") << ""
                                      << "13" << false << false;
    QTest::newRow("longitude not a number") << "52"
                                            << "east" << false << false;
    // The whole text must be a number once the blanks around it are gone; a leading number is not
    // enough.
    QTest::newRow("trailing text") << "52 N"
                                   << "13" << false << false;
    // The limits themselves still count as on the globe.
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
    // In the table the two answers are never both true; both false means that a coordinate is
    // missing or unreadable.
    QCOMPARE(found.has_value(), located);
    QCOMPARE(place.outOfRange(), outOfRange);
    // An empty optional must not be dereferenced, so the values are compared only for rows that
    // have a place.
    if (located)
        QCOMPARE(*found,
            (Coordinates { latitude.trimmed().toDouble(), longitude.trimmed().toDouble() }));
}

void tst_MapOverlays::marksOfHops()
{
    Hop lossy = hop("10", "20");
    // One probe with an answer and one empty probe make a loss of 1 in 2, the 50 percent expected
    // below.
    lossy.record({ Probe { QStringLiteral("203.0.113.1"), 1.0, {} }, Probe {} });
    Hop doubtful = hop("30", "40");
    doubtful.doubtful = true;
    Hop unlisted = hop("50", "60");
    unlisted.listed = false;
    // Each hop departs from the plain case in one way. Every hop yields a mark in the same
    // position, even the pending one, which keeps its coordinates, and the last, which has no
    // place.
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

// The second argument of rings() holds, in order, whether to ring by loss, whether to ring
// doubtful hops, and the selected place, if there is one. Left empty, it gives no rings.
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
    // Red is 255 * 50 / 100, cut to 127, and green is half of 200. The unlisted, pending and
    // unlocated hops get no loss ring, and the doubtful one counts here only by its loss of 0.
    QCOMPARE(byLoss,
        (QList<Ring> { { { 10, 20 }, qRgb(127, 100, 0) }, { { 30, 40 }, qRgb(0, 200, 0) } }));
    // The doubtful hop is ringed even when it is not listed, but not before its place is
    // answered; the selected ring comes last.
    unlisted.doubtful = true;
    // The list above holds copies, so these changes reach only the new list built next.
    pending.doubtful = true;
    const QList<HopMark> withUnlisted = { doubtful, unlisted, pending };
    // The hop at 30, 40 gets two rings, loss first and doubtful after it. The selected place
    // matches no hop, so its ring comes from the choice alone.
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
        // The inner scope ends the painter before the pixels are read.
        QPainter g(&canvas);
        // Latitude 0, longitude 90: x = 360 / 2 = 180, y = 360 / 2 = 180, panned by 7 pixels.
        MapOverlays::paint(g, { { { 0, 90 }, MapOverlays::kSelectedColour } }, 1);
    }
    const int x = 180 - 7;
    // The middle stays black: a ring is an outline, not a filled disc.
    QCOMPARE(canvas.pixel(x, 180), qRgb(0, 0, 0));
    // Six pixels to the right and six above must be bright. The grey threshold leaves room for a
    // softened edge.
    QVERIFY(qGray(canvas.pixel(x + 6, 180)) > 128);
    QVERIFY(qGray(canvas.pixel(x, 180 - 6)) > 128);
}

void tst_MapOverlays::branchesOfPaths_data()
{
    QTest::addColumn<QString>("paths");
    QTest::addColumn<QString>("branches");
    QTest::newRow("one path") << "A B D"
                              << "";
    QTest::newRow("the same way") << "A B D / A B D"
                                  << "";
    QTest::newRow("diamond") << "A B D / A C D"
                             << "A C D";
    QTest::newRow("longer side") << "A B D / A C E D"
                                 << "A C E D";
    QTest::newRow("rejoins further on") << "A B C D / A E D"
                                        << "A E D";
    QTest::newRow("never rejoins") << "A B / A C E"
                                   << "A C E";
    QTest::newRow("parts at its first hop") << "A B / C B"
                                            << "C B";
    QTest::newRow("timeouts passed over") << "A * D / A * C D / A E * D"
                                          << "A C D / A E D";
    QTest::newRow("where the first did not answer") << "A * D / A C D"
                                                    << "A C D";
    QTest::newRow("a hop without a place passed over") << "A B D / A X C D"
                                                       << "A C D";
    QTest::newRow("its last shared hop without a place") << "P B D / P C D"
                                                         << "C D";
    QTest::newRow("a single place is no line") << "A B / A X"
                                               << "";
    QTest::newRow("two stretches") << "A B C D E / A F C X E"
                                   << "A F C / C E";
    QTest::newRow("identical branches once") << "A B D / A C D / A B D / A C D / A E D"
                                             << "A C D / A E D";
    QTest::newRow("any probe of the first shares") << "A B|C D / A C D"
                                                   << "";
    QTest::newRow("addresses ignore case") << "A b D / A B D"
                                           << "";
}

void tst_MapOverlays::branchesOfPaths()
{
    QFETCH(QString, paths);
    QFETCH(QString, branches);
    QCOMPARE(RouteBranches::fromPaths(::paths(paths), placeOf), ::branches(branches));
}

void tst_MapOverlays::branchesBlendOverTheMap_data()
{
    QTest::addColumn<bool>("sharp");
    QTest::newRow("half size") << false;
    QTest::newRow("two device pixels a pixel") << true;
}

// The listed route goes 40N 20E, 50N 60E, 40N 100E; the other branch leaves it at its first
// hop and rejoins it at its last, by 20N 60E.
void tst_MapOverlays::branchesBlendOverTheMap()
{
    QFETCH(bool, sharp);
    // A background of many colours, so that the blend shows against each.
    QImage cloud(WorldMap::kWidth, WorldMap::kHeight, QImage::Format_RGB32);
    for (int y = 0; y < cloud.height(); ++y)
        for (int x = 0; x < cloud.width(); ++x)
            cloud.setPixel(x, y, qRgb(x % 200, y % 200, 90));
    const QImage map = WorldMap::makemap(
        { { "40", "20" }, { "50", "60" }, { "40", "100" } }, 3, MapStyleTable::kCloud, cloud);
    const Branch branch { { { 40, 20 }, { 20, 60 }, { 40, 100 } } };
    const auto canvas = [&](const QList<Branch>& branches, bool withBranches = true) {
        QImage picture(sharp ? QSize(1440, 720) : QSize(720, 360), QImage::Format_RGB32);
        picture.setDevicePixelRatio(sharp ? 2.0 : 1.0);
        picture.fill(Qt::black);
        QPainter g(&picture);
        if (sharp)
            WorldMap::paintCanvasSharp(g, map, 0);
        else
            WorldMap::paintCanvas(g, map, 0);
        if (withBranches)
            MapOverlays::paintBranches(g, branches, 0, sharp);
        return picture;
    };
    const QImage plain = canvas({}, false);
    QCOMPARE(canvas({}), plain);
    const QImage drawn = canvas({ branch });
    QCOMPARE(canvas({ branch, branch }), drawn);

    // In canvas pixels: the map's points at half size, or as they are at two a pixel.
    const double scale = sharp ? 1.0 : 0.5;
    const QPointF split = QPointF(80, 200) * scale;
    const QPointF south = QPointF(240, 280) * scale;
    const QPointF joined = QPointF(400, 200) * scale;
    int blended = 0;
    int routePixels = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb before = plain.pixel(x, y);
            const QRgb after = drawn.pixel(x, y);
            if (before == WorldMap::kRouteColour) {
                ++routePixels;
                QCOMPARE(after, before);
                continue;
            }
            if (after == before)
                continue;
            const QString where = QStringLiteral("at %1, %2").arg(x).arg(y);
            QVERIFY2(std::min(distance(QPointF(x, y), split, south),
                         distance(QPointF(x, y), south, joined))
                    < 1.5,
                qPrintable(where));
            // Yellow at half opacity over what the map shows there.
            QVERIFY2(qAbs(qRed(after) - (qRed(before) + 255) / 2) <= 2
                    && qAbs(qGreen(after) - (qGreen(before) + 255) / 2) <= 2
                    && qAbs(qBlue(after) - qBlue(before) / 2) <= 2,
                qPrintable(where));
            ++blended;
        }
    }
    QVERIFY(routePixels > 0);
    // Every column along both lines holds the branch.
    for (const auto& [from, to] : { std::pair(split, south), std::pair(south, joined) }) {
        for (double t = 0.05; t < 0.96; t += 0.05) {
            const QPointF point = from + t * (to - from);
            bool found = false;
            for (int dy = -1; dy <= 1; ++dy) {
                const int x = int(point.x());
                const int y = int(point.y()) + dy;
                found = found || drawn.pixel(x, y) != plain.pixel(x, y);
            }
            QVERIFY2(found,
                qPrintable(QStringLiteral("no branch near %1, %2").arg(point.x()).arg(point.y())));
        }
    }
    QVERIFY2(blended >= (sharp ? 300 : 150), qPrintable(QString::number(blended)));
}

// Longitudes 10 and -10 are joined across longitude 0, the picture's edge: a piece leaves
// each side, and the world between stays as it was.
void tst_MapOverlays::branchAcrossTheEdge()
{
    QImage canvas(720, 360, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter g(&canvas);
        MapOverlays::paintBranches(g, { { { { 10, 10 }, { 10, -10 } } } }, 0, false);
    }
    // Latitude 10 is y 160 at half size; longitude 10 is x 20, and -10 is x 700.
    QList<int> columns;
    for (int x = 0; x < canvas.width(); ++x)
        if (canvas.pixel(x, 160) != qRgb(0, 0, 0))
            columns.append(x);
    QCOMPARE(columns.size(), 41);
    QCOMPARE(columns.first(), 0);
    QCOMPARE(columns.at(20), 20);
    QCOMPARE(columns.at(21), 700);
    QCOMPARE(columns.last(), 719);
    // Half yellow over black.
    const QRgb half = canvas.pixel(10, 160);
    QVERIFY2(qAbs(qRed(half) - 128) <= 1 && qGreen(half) == qRed(half) && qBlue(half) == 0,
        qPrintable(QString::number(half, 16)));
}

// Where a doubtful hop could be: a circle of its radius around the other hop, for doubtful
// hops only, and none that takes in the whole globe.
void tst_MapOverlays::reachOfDoubtfulHops()
{
    Hop doubtful = hop("30", "40");
    doubtful.doubtful = true;
    doubtful.reach = Hop::Reach { 6, 0, 0, 1000 };
    Hop cleared = doubtful;
    cleared.doubtful = false;
    Hop whole = doubtful;
    whole.reach->radiusKm = 21000;
    const QList<MapOverlays::Outline> shown = HopMarks::reaches({ doubtful, cleared, whole });
    QCOMPARE(shown, (QList<MapOverlays::Outline> { { { 0, 0 }, 1000 } }));

    // Around longitude 0, the picture's edge, every line goes the short way, none across.
    for (const QLine& line : MapOverlays::outlineSegments(shown))
        QVERIFY(qAbs(line.dx()) < WorldMap::kWidth / 2);

    // 1000 km is 9 degrees of a great circle: the outline's box on the picture.
    const QList<QLine> lines = MapOverlays::outlineSegments({ { { 0, 90 }, 1000 } });
    QVERIFY(!lines.isEmpty());
    QRect box;
    for (const QLine& line : lines)
        box |= QRect(line.p1(), line.p2()).normalized();
    const double degrees = 1000 / 6371.0 * 180 / M_PI;
    QVERIFY2(qAbs(box.left() - WorldMap::projectX(90 - degrees)) <= 1
            && qAbs(box.right() - WorldMap::projectX(90 + degrees)) <= 1
            && qAbs(box.top() - WorldMap::projectY(degrees)) <= 1
            && qAbs(box.bottom() - WorldMap::projectY(-degrees)) <= 1,
        qPrintable(QStringLiteral("%1,%2 %3x%4")
                       .arg(box.x())
                       .arg(box.y())
                       .arg(box.width())
                       .arg(box.height())));

    // Painted dashed on the strip, in its own light red, through its east point (9 degrees
    // east of longitude 90, on the equator: x 198, y 180 at half size).
    QImage canvas(720, 360, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter g(&canvas);
        MapOverlays::paintOutlines(g, { { { 0, 90 }, 1000 } }, 0);
    }
    int lit = 0;
    for (int y = 170; y <= 190; ++y)
        for (int x = 196; x <= 200; ++x)
            lit += qRed(canvas.pixel(x, y)) > 128
                && qGreen(canvas.pixel(x, y)) < qRed(canvas.pixel(x, y));
    QVERIFY2(lit >= 5, qPrintable(QString::number(lit)));
    QCOMPARE(canvas.pixel(180, 180), qRgb(0, 0, 0));
}

// A line that several routes run along, either way, is one segment in the first one's colour
// and heavier; a route that runs along a line twice counts once on it.
void tst_MapOverlays::otherRoutesShareTheirLines()
{
    using MapOverlays::ColouredRoute;
    const Coordinates a { 40, 20 };
    const Coordinates b { 40, 60 };
    const Coordinates c { -20, 60 };
    const QList<ColouredRoute> routes = {
        { { a, b, c }, 0xff000001u },
        { { c, b, a }, 0xff000002u },
        { { a, b, a, b }, 0xff000003u },
        { { b, c }, 0xff000004u },
        { { c }, 0xff000005u },
    };
    const QList<MapOverlays::ColouredSegment> segments = MapOverlays::colouredSegments(routes);
    QCOMPARE(segments.size(), 2);
    const QLine ab(WorldMap::projectX(20), WorldMap::projectY(40), WorldMap::projectX(60),
        WorldMap::projectY(40));
    QCOMPARE(segments.at(0).line, ab);
    QCOMPARE(segments.at(0).colour, 0xff000001u);
    QCOMPARE(segments.at(0).routes, 3);
    QCOMPARE(segments.at(1).routes, 3);
    QVERIFY(MapOverlays::segmentWidth(1) < MapOverlays::segmentWidth(3));
    QVERIFY(MapOverlays::segmentWidth(3) <= MapOverlays::segmentWidth(10));
    // No colour of the palette is the route's yellow or near it, nor the selected ring's white.
    for (const quint32 colour : MapOverlays::kRoutePalette) {
        QVERIFY(colour != WorldMap::kRouteColour && colour != MapOverlays::kSelectedColour);
        QVERIFY2(
            !(qRed(colour) > 200 && qGreen(colour) > 200), qPrintable(QString::number(colour, 16)));
    }
    QCOMPARE(MapOverlays::paletteColour(int(MapOverlays::kRoutePalette.size())),
        MapOverlays::paletteColour(0));
}

// On the half-size strip, a line of one route is one pixel wide in its colour, one that three
// share wider; the shown route drawn over them stays yellow where they meet.
void tst_MapOverlays::otherRoutesOnTheStrip()
{
    QImage picture(1440, 360, QImage::Format_RGB32);
    picture.fill(Qt::black);
    const QList<MapOverlays::ColouredSegment> segments = {
        { QLine(100, 100, 500, 100), 0xff00c8ffu, 1 },
        { QLine(100, 300, 500, 300), 0xffff40c0u, 3 },
    };
    QPainter g(&picture);
    MapOverlays::paintColouredSegments(g, segments, 0);
    MapOverlays::paintRouteOver(g, { QLine(200, 60, 200, 340) }, 0, false);
    g.end();
    const auto rowsOf = [&](int x, quint32 colour) {
        int rows = 0;
        for (int y = 0; y < picture.height(); ++y)
            rows += picture.pixel(x, y) == colour;
        return rows;
    };
    QCOMPARE(rowsOf(150, 0xff00c8ffu), 1);
    QVERIFY(rowsOf(150, 0xffff40c0u) >= 2);
    // The second copy of the strip, 720 pixels on.
    QCOMPARE(rowsOf(150 + 720, 0xff00c8ffu), 1);
    QCOMPARE(picture.pixel(100, 50), WorldMap::kRouteColour);
    QCOMPARE(picture.pixel(100, 150), WorldMap::kRouteColour);
}

QTEST_GUILESS_MAIN(tst_MapOverlays)
#include "tst_mapoverlays.moc"
