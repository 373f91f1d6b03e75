#include "TempHome.h"

#include "core/base/ErrorConvention.h"
#include "core/map/WorldMap.h"
#include "core/paint/MapStyles.h"
#include "core/paint/WorldMapPainting.h"
#include "core/support/Places.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using Rows = QList<std::pair<QString, QString>>;
using namespace WorldMap;

namespace {

// "lat,long;lat,long;..." as hop rows; a side may be empty.
Rows rows(const QString& text)
{
    Rows result;
    // Splitting an empty text would give one empty row instead of none.
    if (text.isEmpty())
        return result;
    for (const QString& row : text.split(QLatin1Char(';'))) {
        const QStringList sides = row.split(QLatin1Char(','));
        // value() gives an empty string for a side that is not there, so a row without a comma
        // does not fail.
        result.append({ sides.value(0), sides.value(1) });
    }
    return result;
}

// Real places, as a geolocation answer gives them.
const QString kHonolulu = QStringLiteral("21.3069,-157.8583");
const QString kTokyo = QStringLiteral("35.6762,139.6503");

QPoint at(double latitude, double longitude)
{
    // Latitude comes first in the arguments, as in the hop rows, but it sets y, the second part of
    // the point.
    return { projectX(longitude), projectY(latitude) };
}

int grey(QRgb c)
{
    return qGray(c);
}

// Projects p onto the line and measures to the nearest point between the two ends. For a line from
// (0, 0) to (10, 0) and p at (13, 4), t is 1.3, cut to 1, and the distance is hypot(3, 4) = 5.
double distanceToSegment(QPointF p, QLineF line)
{
    const QPointF d = line.p2() - line.p1();
    const double length2 = d.x() * d.x() + d.y() * d.y();
    // A line of no length would divide by zero; t = 0 measures to its single point instead.
    double t = length2 > 0 ? QPointF::dotProduct(p - line.p1(), d) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF nearest = line.p1() + t * d;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

// Compares each channel by itself, with the tolerance included. Alpha is ignored.
bool near(QRgb actual, int r, int g, int b, int tolerance)
{
    return std::abs(qRed(actual) - r) <= tolerance && std::abs(qGreen(actual) - g) <= tolerance
        && std::abs(qBlue(actual) - b) <= tolerance;
}

QString describe(QRgb c)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// The fill colour marks the pixels that paintCanvas() leaves alone, so a test can tell undrawn
// from drawn. The height of 360 is half the map's.
QImage canvas(const QImage& map, int scrollValue, int width, QRgb fill = 0xff102030u)
{
    QImage target(width, 360, QImage::Format_RGB32);
    target.fill(fill);
    QPainter g(&target);
    paintCanvas(g, map, scrollValue);
    return target;
}

void writeJpeg(const QString& path, const QImage& picture)
{
    // QVERIFY returns from this helper only: the failure is recorded, but the calling test runs
    // on. The high quality keeps the colours close enough for the small tolerances used on them.
    QVERIFY(picture.save(path, "JPEG", 95));
}

} // namespace

class tst_WorldMap : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void projection_data();
    void projection();
    void routeSegments_data();
    void routeSegments();

    void routeIsYellowAndNothingElseIs_data();
    void routeIsYellowAndNothingElseIs();
    void stylesLookLikeTheirNames();
    void stylePicturesAreLoadedOnceAndDiffer();
    void rowsBeyondTheListBeepAndGiveNoMap();

    void cloudMapWithoutStockmapIsEmpty();
    void cloudMapBlendsTheTurnedStockPicture();
    void damagedStockmapIsAccepted_data();
    void damagedStockmapIsAccepted();
    void unreadableStockmapGivesNoCloudMap_data();
    void unreadableStockmapGivesNoCloudMap();

    void canvasShowsTwoHalfSizeCopiesPanned();
    void halfSizeAveragesAndKeepsTheRoute();

    void staleLiveMapIsRemovedThereOnly();

private:
    // Held by pointer so that each test gets a new home and can drop it before the next one
    // starts.
    std::unique_ptr<TempHome> m_home;
    int m_beeps = 0;
};

void tst_WorldMap::init()
{
    m_home = std::make_unique<TempHome>();
    m_beeps = 0;
    // The hook captures this object, so cleanup() has to take it out again.
    gBrindlewickGlobals::setBeep([this] { ++m_beeps; });
}

void tst_WorldMap::cleanup()
{
    gBrindlewickGlobals::setBeep({});
    m_home.reset();
}

// The map has 4 pixels to a degree, with longitude 0 at the left edge and latitude 90 at the top.
// Western longitudes wrap by the full width: -10 gives -40 + 1440 = 1400.
void tst_WorldMap::projection_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::newRow("origin") << 0.0 << 0.0 << 0 << 360;
    QTest::newRow("north pole") << 90.0 << 10.0 << 40 << 0;
    // The projection does not clamp: y 720 is one below the last pixel row.
    QTest::newRow("south pole") << -90.0 << -10.0 << 1400 << 720;
    QTest::newRow("170 east") << 51.5 << 170.0 << 680 << 154;
    QTest::newRow("170 west") << -33.87 << -170.0 << 760 << 495;
    // Both names of the date line must give the same column: 180 * 4 = 720, and -720 + 1440 = 720.
    QTest::newRow("180") << 1.0 << 180.0 << 720 << 356;
    QTest::newRow("-180") << 1.0 << -180.0 << 720 << 356;
    QTest::newRow("-0.1 cuts to 0") << 1.0 << -0.1 << 0 << 356;
    // The cut to a whole pixel comes before the wrap: -0.3 * 4 = -1.2 becomes -1, then 1439. In
    // the row above, -0.4 becomes 0 and does not wrap at all.
    QTest::newRow("-0.3 is 1439") << 1.0 << -0.3 << 1439 << 356;
    // Shows the order again: -489.68 is cut to -489 and wraps to 951, where wrapping first would
    // end at 950. For y, 208.92 is cut to 208.
    QTest::newRow("cut towards zero") << 37.77 << -122.42 << 951 << 208;
}

void tst_WorldMap::projection()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(int, x);
    QFETCH(int, y);
    QCOMPARE(projectX(longitude), x);
    QCOMPARE(projectY(latitude), y);
}

// Expected lines run from the later hop back to the earlier one, so QLine's first point is the
// second hop of the pair. The comparison is exact, and swapped ends would fail it.
void tst_WorldMap::routeSegments_data()
{
    QTest::addColumn<QString>("hops");
    QTest::addColumn<int>("placecount");
    QTest::addColumn<QList<QLine>>("expected");

    // y 320 is latitude 10, y 200 latitude 40.
    QTest::newRow("170 to -170: one line over the middle")
        << QStringLiteral("10,170;10,-170") << 2 << QList<QLine> { QLine(760, 320, 680, 320) };
    // The hops lie at x 40 and x 1400, more than half the width apart, so the short way leads over
    // the edge. Each line keeps one hop in place and moves the other by 1440: 40 becomes 1480, and
    // 1400 becomes -40. The parts outside the map complete each other at the two edges.
    QTest::newRow("10 to -10: two lines joined over the edge")
        << QStringLiteral("10,10;40,-10") << 2
        << QList<QLine> { QLine(1400, 200, 1480, 320), QLine(-40, 200, 40, 320) };
    QTest::newRow("-10 to 10: the other way round")
        << QStringLiteral("10,-10;40,10") << 2
        << QList<QLine> { QLine(40, 200, -40, 320), QLine(1480, 200, 1400, 320) };
    // Half the width is the limit and still counts as direct; one pixel more, in the next row,
    // goes over the edge.
    QTest::newRow("exactly 720 apart: one line")
        << QStringLiteral("10,0;40,180") << 2 << QList<QLine> { QLine(720, 200, 0, 320) };
    QTest::newRow("721 apart: over the edge")
        << QStringLiteral("10,0;40,-179.75") << 2
        << QList<QLine> { QLine(721, 200, 1440, 320), QLine(-719, 200, 0, 320) };
    // A hop without a place is not skipped over: its neighbours at longitude 10 and 30 are not
    // joined to each other.
    QTest::newRow("empty latitude breaks both sides")
        << QStringLiteral("10,10;,20;40,30") << 3 << QList<QLine> {};
    // Latitude 0 counts as no place even beside a usable longitude, so a hop exactly on the
    // equator gets no line.
    QTest::newRow("zero latitude breaks both sides")
        << QStringLiteral("10,10;0,20;40,30") << 3 << QList<QLine> {};
    QTest::newRow("latitude that is no number")
        << QStringLiteral("10,10;n/a,20;40,30") << 3 << QList<QLine> {};
    // The break affects only the two pairs that touch the third hop; the pairs before and after it
    // are still drawn.
    QTest::newRow("a broken hop between two pairs")
        << QStringLiteral("10,10;40,20;,0;10,30;40,40") << 5
        << QList<QLine> { QLine(80, 200, 40, 320), QLine(160, 200, 120, 320) };
    // Only the number at the start of a text is read, unlike GeoLocation::coordinates(), which
    // refuses such text. 40.9 gives y 196 (196.4 cut) and 12.5 gives x 50.
    QTest::newRow("leading number of a longer text")
        << QStringLiteral(" 40.9N,12.5E;10,20") << 2 << QList<QLine> { QLine(80, 320, 50, 196) };
    QTest::newRow("placecount 0") << QStringLiteral("10,10;40,20") << 0 << QList<QLine> {};
    QTest::newRow("placecount 1") << QStringLiteral("10,10;40,20") << 1 << QList<QLine> {};
    // placecount is the number of rows used, so n places give at most n - 1 pairs.
    QTest::newRow("rows after placecount - 1 are not drawn")
        << QStringLiteral("10,10;40,20;10,30") << 2 << QList<QLine> { QLine(80, 200, 40, 320) };
}

void tst_WorldMap::routeSegments()
{
    QFETCH(QString, hops);
    QFETCH(int, placecount);
    QFETCH(QList<QLine>, expected);
    // The namespace has to be written out, because the test method of the same name hides the
    // function.
    QCOMPARE(WorldMap::routeSegments(rows(hops), placecount), expected);
}

// Covers the eight menu entries and one index on either side of them. Entry 3 gets no cloud
// picture here, so it behaves like the two invalid indexes.
void tst_WorldMap::routeIsYellowAndNothingElseIs_data()
{
    QTest::addColumn<int>("style");
    QTest::newRow("no selection") << -1;
    const char* names[] = { "colour", "black/white", "political", "cloud (none)", "city lights",
        "bio", "elevation", "night" };
    for (int style = 0; style < 8; ++style)
        QTest::newRow(names[style]) << style;
    QTest::newRow("beyond the menu") << 8;
}

void tst_WorldMap::routeIsYellowAndNothingElseIs()
{
    QFETCH(int, style);
    // Honolulu to Tokyo: one line across the 180-degree meridian in the middle.
    const QImage map = makemap(rows(kHonolulu + QLatin1Char(';') + kTokyo), 2, style, QImage());
    QCOMPARE(map.size(), QSize(kWidth, kHeight));
    QCOMPARE(map.format(), QImage::Format_RGB32);

    const QPoint honolulu = at(21.3069, -157.8583);
    const QPoint tokyo = at(35.6762, 139.6503);
    // Fixes the ends before they are used: -157.8583 * 4 is cut to -631 and wraps to 809. The
    // columns are 251 apart, well under 720, so a single direct line is expected.
    QCOMPARE(honolulu, QPoint(809, 274));
    QCOMPARE(tokyo, QPoint(558, 217));
    const QLineF line(tokyo, honolulu);

    int yellow = 0;
    for (int y = 0; y < map.height(); ++y) {
        for (int x = 0; x < map.width(); ++x) {
            // The colour must match exactly. As every pixel is visited, this also proves that no
            // background picture contains the route colour away from the line.
            if (map.pixel(x, y) != kRouteColour)
                continue;
            ++yellow;
            QVERIFY2(distanceToSegment(QPointF(x, y), line) <= 1.0,
                qPrintable(QStringLiteral("yellow off the route at %1, %2").arg(x).arg(y)));
        }
    }
    // The line is wider than it is high, so it needs at least one pixel in each of its 252
    // columns.
    QVERIFY2(yellow >= 809 - 558 + 1, qPrintable(QString::number(yellow)));
    QCOMPARE(map.pixel(tokyo), kRouteColour);
    // Near the middle, at x 684, the exact height is about 245.6, so either neighbouring row may
    // hold the line.
    QVERIFY(map.pixel(684, 245) == kRouteColour || map.pixel(684, 246) == kRouteColour);
    // The point 100, 100 lies far from the route and therefore shows the bare background.
    if (style < 0 || style == 3 || style > 7)
        QCOMPARE(map.pixel(100, 100), kEmptyColour);
    else
        QVERIFY(map.pixel(100, 100) != kEmptyColour);
}

// Samples a few known places and checks how their colours relate, with wide margins, instead of
// comparing whole pictures. A picture attached to the wrong style index fails here.
void tst_WorldMap::stylesLookLikeTheirNames()
{
    // Without hops the result is the bare background.
    const auto map = [](int style) { return makemap({}, 0, style, QImage()); };
    const QPoint pacific = at(0.0, -140.0);
    const QPoint sahara = at(23.0, 12.0);
    const QPoint amazon = at(-3.0, -62.0);
    const QPoint tibet = at(33.0, 88.0);
    const QPoint greenland = at(75.0, -40.0);
    const QPoint tokyo = at(35.6762, 139.6503);
    // The lights of a city need not fall on its exact pixel, so the brightest one in a 7 by 7
    // square around it is taken.
    const auto brightestNear = [](const QImage& m, QPoint p) {
        QRgb best = m.pixel(p);
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                if (grey(m.pixel(p + QPoint(dx, dy))) > grey(best))
                    best = m.pixel(p + QPoint(dx, dy));
        return best;
    };
// Puts the condition's own text and the colour found into the failure message. Commas in a
// condition must stand inside parentheses, as in std::max({ ... }); braces alone would not hold a
// macro argument together.
#define LOOKS(condition, c)                                                                        \
    QVERIFY2(condition, qPrintable(QStringLiteral(#condition " with ") + describe(c)))

    {
        const QImage m = map(0); // colour: a blue sea, sandy desert, green forest
        const QRgb p = m.pixel(pacific), s = m.pixel(sahara), a = m.pixel(amazon);
        LOOKS(qBlue(p) > qRed(p) + 30 && qBlue(p) > qGreen(p), p);
        LOOKS(qRed(s) > 150 && qRed(s) > qBlue(s) + 40, s);
        LOOKS(qGreen(a) > qRed(a) && qGreen(a) > qBlue(a), a);
    }
    {
        const QImage m = map(1); // black and white: greys only, land lighter than sea
        for (const QPoint q : { pacific, sahara, amazon, greenland }) {
            const QRgb c = m.pixel(q);
            LOOKS(std::abs(qRed(c) - qGreen(c)) <= 2 && std::abs(qGreen(c) - qBlue(c)) <= 2, c);
        }
        LOOKS(grey(m.pixel(sahara)) > grey(m.pixel(pacific)) + 60, m.pixel(sahara));
        LOOKS(grey(m.pixel(greenland)) > 220, m.pixel(greenland));
    }
    {
        const QImage m = map(2); // political: one sea colour, countries in other colours
        const QRgb p = m.pixel(pacific);
        LOOKS(near(p, 38, 74, 128, 8), p);
        for (const QPoint q : { sahara, amazon, tibet }) {
            const QRgb c = m.pixel(q);
            // A country must differ from the sea colour by more than 30 in some channel, and its
            // own strongest and weakest channels must lie more than 30 apart, which rules out
            // greys.
            LOOKS(!near(c, 38, 74, 128, 30)
                    && std::max({ qRed(c), qGreen(c), qBlue(c) })
                            - std::min({ qRed(c), qGreen(c), qBlue(c) })
                        > 30,
                c);
        }
    }
    {
        const QImage m = map(4); // city lights: dark everywhere but where people live
        LOOKS(grey(m.pixel(pacific)) < 16, m.pixel(pacific));
        LOOKS(grey(m.pixel(sahara)) < 50, m.pixel(sahara));
        const QRgb city = brightestNear(m, tokyo);
        // City light must be warm as well as bright: red at least equal to blue.
        LOOKS(grey(city) > 150 && qRed(city) >= qBlue(city), city);
    }
    {
        const QImage m = map(5); // biosphere: green forest, sand desert, deep blue sea
        const QRgb p = m.pixel(pacific), s = m.pixel(sahara), a = m.pixel(amazon);
        LOOKS(qBlue(p) > qRed(p) + 40 && qBlue(p) > qGreen(p) + 20, p);
        LOOKS(qGreen(a) > qRed(a) + 40 && qGreen(a) > qBlue(a) + 20, a);
        LOOKS(qRed(s) > 170 && qGreen(s) > 150 && qBlue(s) < qGreen(s), s);
    }
    {
        const QImage m = map(6); // elevation: blue depths, green lowland, pale high plateau
        const QRgb p = m.pixel(pacific), a = m.pixel(amazon), t = m.pixel(tibet);
        LOOKS(qBlue(p) > qRed(p) + 80, p);
        LOOKS(qGreen(a) > qRed(a) && qGreen(a) > qBlue(a), a);
        LOOKS(grey(t) > 150, t);
    }
    {
        const QImage m = map(7); // night: the land dim and cold, the cities alight
        LOOKS(grey(m.pixel(pacific)) < 20, m.pixel(pacific));
        const QRgb s = m.pixel(sahara);
        // Land lies between the sea and the lights in brightness, and blue at least equal to red
        // makes it cold.
        LOOKS(grey(s) < 120 && grey(s) > grey(m.pixel(pacific)) && qBlue(s) >= qRed(s), s);
        LOOKS(grey(brightestNear(m, tokyo)) > 150, brightestNear(m, tokyo));
    }
#undef LOOKS
}

void tst_WorldMap::stylePicturesAreLoadedOnceAndDiffer()
{
    // Style 3 is left out because it has no picture of its own; background() gives null for it, as
    // checked below.
    const QList<int> styles { 0, 1, 2, 4, 5, 6, 7 };
    QList<const QImage*> pictures;
    for (int style : styles) {
        const QImage* picture = MapStyles::background(style);
        QVERIFY(picture);
        // Asking twice must give the same object. The pointers are kept and read after the other
        // styles have loaded, so loading one must not move another.
        QCOMPARE(picture, MapStyles::background(style));
        QCOMPARE(picture->size(), QSize(kWidth, kHeight));
        QCOMPARE(picture->format(), QImage::Format_RGB32);
        pictures.append(picture);
    }
    QCOMPARE(&MapStyles::mapcolour(), MapStyles::background(0));
    QVERIFY(!MapStyles::background(3));
    QVERIFY(!MapStyles::background(-1));

    // Every style differs from every other one by a clear mean difference per channel.
    for (int i = 0; i < pictures.size(); ++i) {
        for (int j = i + 1; j < pictures.size(); ++j) {
            qint64 sum = 0;
            for (int y = 0; y < kHeight; y += 2) {
                // Reading a line as QRgb values relies on the 32-bit format checked above.
                const auto* a = reinterpret_cast<const QRgb*>(pictures[i]->constScanLine(y));
                const auto* b = reinterpret_cast<const QRgb*>(pictures[j]->constScanLine(y));
                for (int x = 0; x < kWidth; x += 2)
                    sum += std::abs(qRed(a[x]) - qRed(b[x])) + std::abs(qGreen(a[x]) - qGreen(b[x]))
                        + std::abs(qBlue(a[x]) - qBlue(b[x]));
            }
            // Every second pixel in both directions is compared, 720 * 360 of them with three
            // channels each, so the sum is divided by 777600.
            const double mean = double(sum) / (3.0 * (kWidth / 2) * (kHeight / 2));
            QVERIFY2(mean > 15.0,
                qPrintable(QStringLiteral("styles %1 and %2 differ by only %3")
                               .arg(styles[i])
                               .arg(styles[j])
                               .arg(mean)));
        }
    }
}

// A placecount larger than the list is an error of the caller. routeSegments() throws, while
// makemap() turns the error into one beep and a null image.
void tst_WorldMap::rowsBeyondTheListBeepAndGiveNoMap()
{
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, WorldMap::routeSegments(rows(kTokyo), 2));
    QVERIFY(makemap(rows(kTokyo), 2, 0, QImage()).isNull());
    // One beep in total also shows that the direct call to routeSegments() made none.
    QCOMPARE(m_beeps, 1);
    // One row with placecount 1 is valid: there is no pair to draw, but a map comes back, and the
    // beep count stays as it was.
    QVERIFY(!makemap(rows(kTokyo), 1, 0, QImage()).isNull());
    QCOMPARE(m_beeps, 1);
}

void tst_WorldMap::cloudMapWithoutStockmapIsEmpty()
{
    const QString folder = Places::applicationFolder();
    // The folder is created and left empty, so it is the file that is missing and not its folder.
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(!composeCloudMap(folder + QStringLiteral("/stockmap.jpg"), MapStyles::mapcolour()));

    const QImage map = makemap(rows(kHonolulu + QLatin1Char(';') + kTokyo), 2, 3, QImage());
    int yellow = 0;
    for (int y = 0; y < map.height(); ++y) {
        for (int x = 0; x < map.width(); ++x) {
            const QRgb c = map.pixel(x, y);
            QVERIFY(c == kEmptyColour || c == kRouteColour);
            // The comparison adds 1 for each route pixel. This route covers 252 columns, hence the
            // limit of 250 below.
            yellow += c == kRouteColour;
        }
    }
    QVERIFY(yellow > 250);
}

void tst_WorldMap::cloudMapBlendsTheTurnedStockPicture()
{
    // A stock picture whose western half (its left) is black and eastern half grey 160: turned
    // by half the width, the grey lies over the east (our left half), the black over the west.
    QImage stock(800, 400, QImage::Format_RGB32);
    stock.fill(qRgb(0, 0, 0));
    // The temporary painter is gone at the end of the statement, so the picture is complete before
    // it is saved.
    QPainter(&stock).fillRect(400, 0, 400, 400, QColor(160, 160, 160));
    const QString path = Places::applicationFolder() + QStringLiteral("/stockmap.jpg");
    QVERIFY(QDir().mkpath(Places::applicationFolder()));
    writeJpeg(path, stock);

    const QImage& colour = MapStyles::mapcolour();
    const std::optional<QImage> cloud = composeCloudMap(path, colour);
    QVERIFY(cloud);
    QCOMPARE(cloud->size(), QSize(kWidth, kHeight));

    // The expected blend moves a channel c towards white by the cloud's brightness b: black clouds
    // leave the map as it is, full white gives 255. For c = 100 and b = 160 that is 100 + 155 *
    // 160 / 255 = 197.
    const auto over = [](int c, int b) { return c + (255 - c) * b / 255; };
    // These points lie in the left half and the next three in the right. They keep at least 60
    // pixels from the seam at 720 and from the side edges, where scaling and JPEG compression can
    // mix the two halves.
    for (const QPoint p : { QPoint(60, 100), QPoint(360, 360), QPoint(650, 600) }) {
        const QRgb c = colour.pixel(p);
        const QRgb got = cloud->pixel(p);
        QVERIFY2(near(got, over(qRed(c), 160), over(qGreen(c), 160), over(qBlue(c), 160), 4),
            qPrintable(describe(got) + QStringLiteral(" over ") + describe(c)));
    }
    for (const QPoint p : { QPoint(790, 100), QPoint(1080, 360), QPoint(1370, 600) }) {
        const QRgb c = colour.pixel(p);
        QVERIFY2(near(cloud->pixel(p), qRed(c), qGreen(c), qBlue(c), 4),
            qPrintable(describe(cloud->pixel(p)) + QStringLiteral(" over ") + describe(c)));
    }

    // The cloud map is the background of style 3, and the route goes over it.
    const QImage map = makemap(rows(kHonolulu + QLatin1Char(';') + kTokyo), 2, 3, *cloud);
    // This point is off the route, so the cloud picture must come through makemap() unchanged.
    QCOMPARE(map.pixel(360, 360), cloud->pixel(360, 360));
    QCOMPARE(map.pixel(at(35.6762, 139.6503)), kRouteColour);
}

void tst_WorldMap::damagedStockmapIsAccepted_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("cut off") << QStringLiteral("cut");
    QTest::newRow("bytes overwritten") << QStringLiteral("overwrite");
}

void tst_WorldMap::damagedStockmapIsAccepted()
{
    QFETCH(QString, damage);
    // A white stock picture with some detail, so that its data is long enough to damage.
    QImage stock(640, 320, QImage::Format_RGB32);
    stock.fill(Qt::white);
    {
        QPainter p(&stock);
        // Stripes fill only the lower half, so the damage falls after the white rows at the top,
        // which are encoded first.
        for (int y = 160; y < 320; y += 8)
            p.fillRect(0, y, 640, 4, QColor((y * 7) % 256, 255 - y % 256, (y * 3) % 256));
    }
    const QString path = Places::applicationFolder() + QStringLiteral("/stockmap.jpg");
    QVERIFY(QDir().mkpath(Places::applicationFolder()));
    writeJpeg(path, stock);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    if (damage == QLatin1String("cut")) {
        bytes.truncate(bytes.size() * 6 / 10);
    } else {
        // Overwrites 64 bytes from the 70 percent mark on; in a file of 10000 bytes these are 7000
        // to 7063. The length stays the same, unlike in the cut case.
        for (qsizetype i = bytes.size() * 7 / 10; i < bytes.size() * 7 / 10 + 64; ++i)
            bytes[i] = char(0x5a);
    }
    // Emptying the file first keeps the old tail from surviving behind shorter data. The seek is
    // needed because readAll() left the position at the old end.
    QVERIFY(file.resize(0));
    QVERIFY(file.seek(0));
    QCOMPARE(file.write(bytes), bytes.size());
    // Closing writes out buffered data before composeCloudMap() opens the file by its path.
    file.close();

    const std::optional<QImage> cloud = composeCloudMap(path, MapStyles::mapcolour());
    QVERIFY(cloud);
    QCOMPARE(cloud->size(), QSize(kWidth, kHeight));
    // What could be read is there: the white top of the stock picture whitens the map.
    QVERIFY2(
        near(cloud->pixel(100, 40), 255, 255, 255, 3), qPrintable(describe(cloud->pixel(100, 40))));
}

void tst_WorldMap::unreadableStockmapGivesNoCloudMap_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << QStringLiteral("missing");
    QTest::newRow("a PNG file") << QStringLiteral("png");
    QTest::newRow("text") << QStringLiteral("text");
    QTest::newRow("empty") << QStringLiteral("empty");
}

void tst_WorldMap::unreadableStockmapGivesNoCloudMap()
{
    QFETCH(QString, kind);
    const QString path = Places::applicationFolder() + QStringLiteral("/stockmap.jpg");
    QVERIFY(QDir().mkpath(Places::applicationFolder()));
    // A valid picture under a .jpg name is still refused: the content has to be JPEG, whatever the
    // file is called.
    if (kind == QLatin1String("png")) {
        QImage picture(64, 32, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QVERIFY(picture.save(path, "PNG"));
    } else if (kind != QLatin1String("missing")) {
        // Opening for writing already creates the file, so the empty case needs nothing more.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("text"))
            file.write("clouds, mostly\n");
    }
    QVERIFY(!composeCloudMap(path, MapStyles::mapcolour()));
    // An unusable stock picture is no error for the user: the caller gets an empty result and
    // nothing beeps.
    QCOMPARE(m_beeps, 0);
}

// One scroll step moves the picture by 7 half-size pixels. The strip is two copies of 720 pixels,
// so at value 100 it starts at 700 and fills 1440 - 700 = 740 columns; the rest keeps the fill
// colour.
void tst_WorldMap::canvasShowsTwoHalfSizeCopiesPanned()
{
    // San Francisco to Honolulu, then on over the 180-degree meridian to Tokyo.
    const QImage map = makemap(
        rows(QStringLiteral("37.7749,-122.4194;") + kHonolulu + QLatin1Char(';') + kTokyo), 3, 0,
        QImage());
    const QRgb undrawn = 0xff102030u;

    const QImage start = canvas(map, 0, 1440, undrawn);
    const QImage panned = canvas(map, 100, 1440, undrawn);
    // Every seventh row is enough to show a wrong shift and keeps the number of comparisons down.
    for (int y = 0; y < 360; y += 7) {
        for (int x = 0; x < 740; ++x)
            QCOMPARE(panned.pixel(x, y), start.pixel(x + 700, y));
        for (int x = 740; x < 1440; ++x)
            QCOMPARE(panned.pixel(x, y), undrawn);
        // The two copies side by side at value 0: the second repeats the first.
        for (int x = 0; x < 720; ++x)
            QCOMPARE(start.pixel(x + 720, y), start.pixel(x, y));
    }

    // On the window's own canvas the route shows, whole and yellow, at half size.
    const QImage small = canvas(map, 0, 530, undrawn);
    // Full-size positions are halved as whole numbers: Tokyo at 558, 217 lands on 279, 108. The
    // colour must be the exact route colour and not a mix with the sea around it.
    QCOMPARE(small.pixel(558 / 2, 217 / 2), kRouteColour);
    QCOMPARE(small.pixel(809 / 2, 274 / 2), kRouteColour);
    QVERIFY(small.pixel(20, 20) != undrawn);
    // Panned by 50, the strip starts 350 half-size pixels into the map.
    const QImage middle = canvas(map, 50, 530, undrawn);
    // Value 50 shifts by 350, so Honolulu's column 404 appears at 54.
    QCOMPARE(middle.pixel(809 / 2 - 350, 274 / 2), kRouteColour);

    // A null map, as makemap() returns after an error, must leave the canvas as it was.
    QImage nothing = canvas(QImage(), 0, 530, undrawn);
    QCOMPARE(nothing.pixel(100, 100), undrawn);
}

void tst_WorldMap::halfSizeAveragesAndKeepsTheRoute()
{
    QImage map(kWidth, kHeight, QImage::Format_RGB32);
    map.fill(qRgb(200, 100, 50));
    // These four pixels form one 2 by 2 block, which becomes pixel 5, 5. Its red is (10 + 50 + 90
    // + 130) / 4 = 70, and green and blue come to 80 and 90 in the same way.
    map.setPixel(10, 10, qRgb(10, 20, 30));
    map.setPixel(11, 10, qRgb(50, 60, 70));
    map.setPixel(10, 11, qRgb(90, 100, 110));
    map.setPixel(11, 11, qRgb(130, 140, 150));
    // A single route pixel in a block must win over the average, or a thin line would fade at half
    // size. Column 21 and row 31 belong to the block of pixel 10, 15.
    map.setPixel(21, 31, kRouteColour);
    const QImage half = canvas(map, 0, 720);
    QCOMPARE(half.pixel(5, 5), qRgb(70, 80, 90));
    QCOMPARE(half.pixel(10, 15), kRouteColour);
    // The block next to it holds no route pixel and must not be coloured by its neighbour.
    QCOMPARE(half.pixel(11, 15), qRgb(200, 100, 50));
    QCOMPARE(half.pixel(300, 200), qRgb(200, 100, 50));
}

void tst_WorldMap::staleLiveMapIsRemovedThereOnly()
{
    const QString folder = Places::applicationFolder();
    // Makes sure that the folder lies inside the temporary home before anything in it is deleted.
    QVERIFY(folder.startsWith(m_home->path()));
    QVERIFY(QDir().mkpath(folder));
    // The file closes when the lambda returns, so it is no longer open when the removal is tried.
    const auto touch = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("jpeg") == 4;
    };
    const QString live = folder + QStringLiteral("/livemap.jpg");
    const QString stock = folder + QStringLiteral("/stockmap.jpg");
    const QString elsewhere = m_home->path() + QStringLiteral("/livemap.jpg");
    QVERIFY(touch(live));
    QVERIFY(touch(stock));
    QVERIFY(touch(elsewhere));

    QVERIFY(removeStaleLiveMap(folder));
    QVERIFY(!QFile::exists(live));
    QVERIFY(QFile::exists(stock));
    QVERIFY(QFile::exists(elsewhere));
    // True means that a file was removed, so a second call with nothing left gives false.
    QVERIFY(!removeStaleLiveMap(folder));

    // No folder never means the working directory.
    QTemporaryDir work;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    QVERIFY(touch(QStringLiteral("livemap.jpg")));
    QVERIFY(!removeStaleLiveMap(QString()));
    QVERIFY(QFile::exists(QStringLiteral("livemap.jpg")));
    // Goes back before the temporary folder is deleted, so that the process does not stay in a
    // folder that no longer exists.
    QVERIFY(QDir::setCurrent(before));

    // A folder of that name is no stale map.
    QVERIFY(QDir().mkpath(live));
    // The live map was removed above, which left its name free for this folder. It has to be
    // refused and still be there afterwards.
    QVERIFY(!removeStaleLiveMap(folder));
    QVERIFY(QFileInfo(live).isDir());
}

// No window system is needed: QImage can be painted on without a GUI application as long as no
// text is drawn.
QTEST_GUILESS_MAIN(tst_WorldMap)
#include "tst_worldmap.moc"
