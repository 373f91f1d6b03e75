#include "core/map/MapGeometry.h"
#include "core/map/MapView.h"
#include "core/map/WorldMap.h"
#include "core/paint/MapViewPainting.h"
#include "core/paint/WorldMapPainting.h"

#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

constexpr QSize kCanvas(530, 360);

// The rows of column x that are in the route's yellow.
int yellowRows(const QImage& picture, int x)
{
    int rows = 0;
    for (int y = 0; y < picture.height(); ++y)
        rows += (picture.pixel(x, y) | 0xff000000u) == WorldMap::kRouteColour;
    return rows;
}

} // namespace

class tst_MapView : public QObject {
    Q_OBJECT

private slots:
    // The pan bar's values are the half-size strip's starts, 7 canvas pixels apart.
    void halfSizeStripFollowsThePanBar()
    {
        MapView view;
        QVERIFY(view.isHalfSizeStrip());
        view.setPanValue(40);
        QCOMPARE(view.toCanvas(QPointF(600, 200), kCanvas), QPointF(300 - 280, 100));
        QCOMPARE(view.worldWidth(kCanvas), 720.0);
        QVERIFY(view.isHalfSizeStrip());
        // A drag moves the strip in whole steps, the map following the pointer.
        view.dragBy(QPointF(-24, 9), kCanvas);
        QCOMPARE(view.panValue(), 43);
        QVERIFY(view.isHalfSizeStrip());
        view.dragBy(QPointF(500, 0), kCanvas);
        QCOMPARE(view.panValue(), 0);
        view.fit = true;
        QVERIFY(!view.isHalfSizeStrip());
        QCOMPARE(view.scale(QSize(1350, 850)), 850 / 720.0);
    }

    // Zooming keeps the map's point under the pointer, however far and wherever.
    void zoomKeepsThePointUnderThePointer_data()
    {
        QTest::addColumn<int>("pan");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<double>("factor");
        QTest::addColumn<bool>("fit");
        QTest::newRow("2x, left") << 0 << QPointF(40, 100) << 2.0 << false;
        QTest::newRow("16x, panned") << 80 << QPointF(500, 300) << 16.0 << false;
        QTest::newRow("8x, over the edge") << 100 << QPointF(100, 50) << 8.0 << false;
        QTest::newRow("4x, fitted") << 20 << QPointF(265, 180) << 4.0 << true;
    }

    void zoomKeepsThePointUnderThePointer()
    {
        QFETCH(int, pan);
        QFETCH(QPointF, pointer);
        QFETCH(double, factor);
        QFETCH(bool, fit);
        MapView view;
        view.fit = fit;
        view.setPanValue(pan);
        const QPointF under = view.toMap(pointer, kCanvas);
        view.zoomAround(pointer, factor, kCanvas);
        QCOMPARE(view.zoom, factor);
        const QPointF after = view.toMap(pointer, kCanvas);
        QVERIFY2(qAbs(after.x() - under.x()) < 1e-6 && qAbs(after.y() - under.y()) < 1e-6,
            qPrintable(QStringLiteral("%1,%2 became %3,%4")
                           .arg(under.x())
                           .arg(under.y())
                           .arg(after.x())
                           .arg(after.y())));
        QVERIFY(view.east >= 0 && view.east < 1);
        // And back: the strip the pan bar shows, at its nearest value.
        view.zoomAround(pointer, 1 / factor, kCanvas);
        QCOMPARE(view.zoom, 1.0);
        QVERIFY(fit || view.isHalfSizeStrip());
        QVERIFY(qAbs(view.panValue() - pan) <= 1);
    }

    // Zoomed, the rows stay on the map: the canvas never shows beyond its poles.
    void zoomedViewStaysOnTheMap()
    {
        MapView view;
        view.zoomAround(QPointF(0, 0), 4, kCanvas);
        view.dragBy(QPointF(0, 5000), kCanvas);
        QCOMPARE(view.top, 0.0);
        view.dragBy(QPointF(0, -5000), kCanvas);
        QCOMPARE(view.top, WorldMap::kHeight - kCanvas.height() / 2.0);
        view.zoomAround(QPointF(0, 0), 1000, kCanvas);
        QCOMPARE(view.zoom, MapView::kMaxZoom);
        // The world is round: dragged west past 0, the strip starts near its east end.
        view.east = 0.01;
        view.dragBy(QPointF(0.02 * view.worldWidth(kCanvas), 0), kCanvas);
        QVERIFY2(qAbs(view.east - 0.99) < 1e-9, qPrintable(QString::number(view.east)));
    }

    // Over the full-size picture the route is one canvas pixel wide at any scale: two device
    // pixels at a ratio of 2, where the picture's own line is one; zoomed, it stays that wide.
    void routeIsOneCanvasPixelWide_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("rows");
        QTest::newRow("ratio 1, zoomed 8x") << 1.0 << 8.0 << 1;
        QTest::newRow("ratio 2") << 2.0 << 1.0 << 2;
        QTest::newRow("ratio 2, zoomed 8x") << 2.0 << 8.0 << 2;
    }

    void routeIsOneCanvasPixelWide()
    {
        QFETCH(double, ratio);
        QFETCH(double, zoom);
        QFETCH(int, rows);
        QImage background(WorldMap::kWidth, WorldMap::kHeight, QImage::Format_RGB32);
        background.fill(qRgb(0, 0, 90));
        const QList<QLine> route = { QLine(80, 200, 240, 200), QLine(240, 200, 240, 400) };
        MapView view;
        view.zoomAround(QPointF(80, 100), zoom, kCanvas);
        QImage canvas(kCanvas * ratio, QImage::Format_RGB32);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::black);
        {
            QPainter g(&canvas);
            MapViewPainting::paintMap(g, &background, route, view, kCanvas);
        }
        // The horizontal line, right of the pointer, where the map is dark blue.
        QCOMPARE(yellowRows(canvas, int(100 * ratio)), rows);
        QCOMPARE(canvas.pixel(int(100 * ratio), int(99 * ratio - 1)), qRgb(0, 0, 90));
        // The picture of --map keeps its one-pixel lines.
        const QImage map = WorldMap::makemap({ { "40", "20" }, { "40", "60" } }, 2, -1, QImage());
        QCOMPARE(yellowRows(map, 160), 1);
    }
};

QTEST_GUILESS_MAIN(tst_MapView)
#include "tst_mapview.moc"
