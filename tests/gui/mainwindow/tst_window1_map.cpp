// The map canvas on a real X server with a window manager, driven through the server by
// xdotool: the map's menu, drags, the wheel, keys, hovering and clicking its markers.
#include "DisplayTestMain.h"
#include "ScriptedGeoSource.h"
#include "StandInTraceroute.h"
#include "TempHome.h"
#include "TestDisplay.h"
#include "TestEnvironment.h"
#include "core/map/MapGeometry.h"
#include "core/paint/MapViewPainting.h"
#include "core/paint/WorldMapPainting.h"
#include "core/trace/RouteModel.h"
#include "core/trace/TraceRoute.h"
#include "gui/kit/Canvas.h"
#include "gui/kit/ListBox.h"
#include "gui/mainwindow/HopListExtras.h"
#include "gui/mainwindow/MapNavigation.h"
#include "gui/mainwindow/Window1.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <memory>

namespace {

TestDisplay* g_display = nullptr;

// Hop 1 is private and never listed, so that the rows' hop numbers are 2, 3 and 4.
const QByteArray kTrace = "echo 'traceroute to example.test (198.51.100.7), 30 hops max'\n"
                          "printf ' 1  10.0.0.1  1 ms  1 ms\\n'\n"
                          "printf ' 2  203.0.113.1  1 ms  1 ms\\n'\n"
                          "printf ' 3  203.0.113.2  2 ms  2 ms\\n'\n"
                          "printf ' 4  198.51.100.7  3 ms  3 ms\\n'";

// On the 1440 x 720 picture: (80, 200), (240, 200) and (400, 480).
GeoLocation placeOf(const QString& address)
{
    if (address == QStringLiteral("203.0.113.1"))
        return { address, "A", "", "", "40", "20" };
    if (address == QStringLiteral("203.0.113.2"))
        return { address, "B", "", "", "40", "60" };
    return { address, "C", "", "", "-30", "100" };
}

bool isYellow(const QImage& picture, int x, int y)
{
    return (picture.pixel(x, y) | 0xff000000u) == WorldMap::kRouteColour;
}

} // namespace

class TestWindow1Map : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<Window1> window;

    QString windowId() const { return QString::number(window->winId()); }

    bool xdotool(const QStringList& arguments) const { return g_display->xdotool(arguments); }

    // The pointer onto the canvas's point, through the X server.
    bool pointAt(QPointF at) const
    {
        const QPoint onScreen = window->Canvas1->mapToGlobal(at.toPoint());
        return xdotool({ "mousemove", "--sync", QString::number(onScreen.x()),
            QString::number(onScreen.y()) });
    }

    QImage shown() const
    {
        return window->Canvas1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // What the half-size strip at the pan bar's value shows, as the map has always drawn it.
    QImage halfSizeStrip() const
    {
        QImage picture(window->Canvas1->size(), QImage::Format_RGB32);
        picture.fill(WorldMap::kEmptyColour);
        QPainter g(&picture);
        WorldMap::paintCanvas(g, window->makemap(), window->ScrollBar2->value());
        return picture;
    }

    void trace()
    {
        StandInTraceroute tool(kTrace);
        QVERIFY(tool.isValid());
        window->TraceRoute1->setEnvironment(tool.environment());
        window->EditField1->setText(QStringLiteral("example.test"));
        QSignalSpy completed(&window->route(), &RouteModel::traceCompleted);
        window->buttons_Action(2);
        QVERIFY(completed.wait(10000));
        QTRY_COMPARE(window->placecount, 3);
    }

    // Right-clicks the canvas and clicks the item of the map's menu, through the X server.
    void chooseFromMapMenu(const QString& item)
    {
        bool chosen = false;
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            poll->stop();
            for (QAction* action : menu->actions()) {
                if (action->text() != item)
                    continue;
                const QPoint at = menu->mapToGlobal(menu->actionGeometry(action).center());
                chosen = xdotool({ "mousemove", "--sync", QString::number(at.x()),
                             QString::number(at.y()) })
                    && xdotool({ "click", "1" });
            }
            if (!chosen)
                menu->close();
        });
        poll->start(50);
        QVERIFY(pointAt(QPointF(300, 300)));
        QVERIFY(xdotool({ "click", "3" }));
        QTRY_VERIFY(!poll->isActive());
        QTRY_VERIFY(!QApplication::activePopupWidget());
        delete poll;
        QVERIFY2(chosen, qPrintable(item));
    }

private slots:
    void init()
    {
        HOPSCOPE_REQUIRE(g_display->isRunning(), g_display->unavailable());
        HOPSCOPE_REQUIRE(g_display->startWindowManager(),
            QStringLiteral("openbox is not installed (Debian package openbox)"));
        home = std::make_unique<TempHome>();
        window = std::make_unique<Window1>();
        auto* source = new ScriptedGeoSource(ScriptedGeoSource::Answers::AtOnce);
        source->place = placeOf;
        window->setCaida(source);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(xdotool({ "windowactivate", "--sync", windowId() }));
        QTRY_VERIFY(window->isActiveWindow());
        trace();
    }

    void cleanup()
    {
        window.reset();
        home.reset();
    }

    // Enlarged, the map stays at half size over a black band until "Fit Map to Window" makes
    // it fill the canvas's height, the route and the selected hop's ring scaled with it.
    void fitMapToWindow()
    {
        QVERIFY(!window->fitsMap());
        window->resize(1600, 1000);
        QTRY_COMPARE(window->Canvas1->height(), 850);
        const QImage half = shown();
        QCOMPARE(half, halfSizeStrip());
        for (const int x : { 10, 400, 700 })
            QCOMPARE(half.pixel(x, 600), WorldMap::kEmptyColour | 0xff000000u);

        chooseFromMapMenu(QStringLiteral("Fit Map to Window"));
        QVERIFY(window->fitsMap());
        window->ListBox1->setCurrentItem(window->ListBox1->topLevelItem(0));
        const double s = 850 / 720.0;
        const QImage fitted = shown();
        int mapPixels = 0;
        for (int x = 0; x < fitted.width(); x += 10)
            mapPixels += fitted.pixel(x, 600) != (WorldMap::kEmptyColour | 0xff000000u);
        QVERIFY2(mapPixels > fitted.width() / 20, qPrintable(QString::number(mapPixels)));
        // From hop 2 at (80, 200) to hop 3 at (240, 200) on the picture.
        const int y = int(200 * s);
        for (const double x : { 82.0, 160.0, 238.0 })
            QVERIFY2(isYellow(fitted, int(x * s), y), qPrintable(QString::number(x)));
        QVERIFY(!isYellow(fitted, int(250 * s), y));
        const QRgb ring = fitted.pixel(int(80 * s) + 6, y);
        QVERIFY2(qRed(ring) > 200 && qGreen(ring) > 200 && qBlue(ring) > 200,
            qPrintable(QString::number(ring, 16)));

        window->saveLayout();
        window.reset();
        window = std::make_unique<Window1>();
        QVERIFY(window->fitsMap());
    }

    // A drag pans the map and the pan bar follows; the wheel and the canvas's + and - zoom
    // around the pointer, 0 and a double-click go back to the half-size strip, which is
    // pixel for pixel what the map has always drawn; the zoom is kept with the layout.
    void dragWheelAndKeys()
    {
        QCOMPARE(shown(), halfSizeStrip());
        QVERIFY(pointAt(QPointF(300, 200)));
        QVERIFY(xdotool({ "mousedown", "1" }));
        for (const int x : { 280, 250, 230 })
            QVERIFY(pointAt(QPointF(x, 200)));
        QVERIFY(xdotool({ "mouseup", "1" }));
        QTRY_COMPARE(window->ScrollBar2->value(), 10);
        QCOMPARE(shown(), halfSizeStrip());
        window->ScrollBar2->setValue(0);

        // Two notches on hop 2 at (40, 100): the route from it runs twice as far to the right.
        QVERIFY(pointAt(QPointF(40, 100)));
        QVERIFY(xdotool({ "click", "4", "click", "4" }));
        QTRY_VERIFY(qFuzzyCompare(window->mapNavigation().view().zoom, 2.0));
        QImage zoomed = shown();
        QVERIFY(isYellow(zoomed, 41, 100));
        QVERIFY(isYellow(zoomed, 190, 100));
        QVERIFY(!isYellow(zoomed, 205, 100));
        QVERIFY(!isYellow(zoomed, 40, 103));
        // The strip starts 40 map pixels east of 0: 40/1440 x 720/7 = 2.9 steps of the bar.
        QCOMPARE(window->ScrollBar2->value(), 3);

        // Zoomed, a drag pans by what the pointer goes; the pan bar follows.
        QVERIFY(pointAt(QPointF(300, 300)));
        QVERIFY(xdotool({ "mousedown", "1" }));
        QVERIFY(pointAt(QPointF(270, 290)));
        QVERIFY(pointAt(QPointF(244, 280)));
        QVERIFY(xdotool({ "mouseup", "1" }));
        QTRY_COMPARE(window->ScrollBar2->value(), 7); // (40 + 56) / 14
        zoomed = shown();
        // The pointer's way may end between pixels: the line is on row 80 or next to it.
        const auto yellowAround = [&zoomed](int x, int y) {
            return isYellow(zoomed, x, y - 1) || isYellow(zoomed, x, y)
                || isYellow(zoomed, x, y + 1);
        };
        QVERIFY(yellowAround(190 - 56, 80));
        QVERIFY(!yellowAround(205 - 56, 80));

        // The keys are the canvas's: they never reach the address field.
        QVERIFY(xdotool({ "click", "1" }));
        QTRY_VERIFY(window->Canvas1->hasFocus());
        QVERIFY(xdotool({ "key", "plus" }));
        QTRY_VERIFY(qFuzzyCompare(window->mapNavigation().view().zoom, 4.0));
        QVERIFY(xdotool({ "key", "minus" }));
        QTRY_VERIFY(qFuzzyCompare(window->mapNavigation().view().zoom, 2.0));
        QCOMPARE(window->EditField1->text(), QStringLiteral("example.test"));
        const MapView kept = window->mapNavigation().view();
        QVERIFY(xdotool({ "key", "0" }));
        QTRY_COMPARE(window->mapNavigation().view().zoom, 1.0);
        QCOMPARE(window->EditField1->text(), QStringLiteral("example.test"));
        QCOMPARE(shown(), halfSizeStrip());

        QVERIFY(xdotool({ "key", "plus" }));
        QTRY_VERIFY(window->mapNavigation().view().zoom > 1.0);
        QVERIFY(xdotool({ "click", "--repeat", "2", "--delay", "80", "1" }));
        QTRY_COMPARE(window->mapNavigation().view().zoom, 1.0);
        QCOMPARE(shown(), halfSizeStrip());

        window->mapNavigation().setView(kept);
        window->saveLayout();
        window.reset();
        window = std::make_unique<Window1>();
        QCOMPARE(window->mapNavigation().view(), kept);
        QCOMPARE(window->ScrollBar2->value(), kept.panValue());
    }

    // "Number the Hops" marks each located hop with its number in the list; hovering a
    // marker shows the hop's details and a click selects its row.
    void numberedMarkers()
    {
        QVERIFY(!window->numbersHops());
        chooseFromMapMenu(QStringLiteral("Number the Hops"));
        QVERIFY(window->numbersHops());
        const QList<MapOverlays::Marker> markers = {
            { { 40, 20 }, 2, 0 },
            { { 40, 60 }, 3, 1 },
            { { -30, 100 }, 4, 2 },
        };
        QImage expected = halfSizeStrip();
        {
            QPainter g(&expected);
            MapViewPainting::paintMarkers(
                g, markers, window->mapNavigation().view(), window->Canvas1->size());
        }
        QCOMPARE(shown(), expected);
        // The number is legible: light ink on the marker's dark ground.
        int ink = 0;
        for (int y = 94; y <= 106; ++y)
            for (int x = 114; x <= 126; ++x)
                ink += qGray(expected.pixel(x, y)) > 200;
        QVERIFY2(ink >= 8, qPrintable(QString::number(ink)));

        const int hop = window->hopList().hopOfRow(1);
        QVERIFY(hop >= 0);
        QVERIFY(pointAt(QPointF(121, 101)));
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), HopListExtras::details(window->route().hops().at(hop)));
        QVERIFY(xdotool({ "click", "1" }));
        QTRY_COMPARE(window->ListBox1->currentItem(), window->ListBox1->topLevelItem(1));
        // A click beside the markers is the start of a drag, which selects nothing.
        QVERIFY(pointAt(QPointF(300, 300)));
        QVERIFY(xdotool({ "click", "1" }));
        QTest::qWait(100);
        QCOMPARE(window->ListBox1->currentItem(), window->ListBox1->topLevelItem(1));

        window->saveLayout();
        window.reset();
        window = std::make_unique<Window1>();
        QVERIFY(window->numbersHops());
    }

    // On a screen of two device pixels to a pixel the route is as wide as on any other, and
    // the markers' numbers are drawn at twice the size.
    void doubleDensity()
    {
        window->setNumberHops(true);
        const QSize size = window->Canvas1->size();
        QImage dense(size * 2, QImage::Format_RGB32);
        dense.setDevicePixelRatio(2);
        window->Canvas1->render(&dense);
        const QImage single = shown();
        const auto yellowRows = [](const QImage& picture, int x) {
            int rows = 0;
            for (int y = 0; y < picture.height(); ++y)
                rows += isYellow(picture, x, y);
            return rows;
        };
        // Between the markers of hops 2 and 3, on the line at row 100.
        QCOMPARE(yellowRows(single, 80), 1);
        QCOMPARE(yellowRows(dense, 160), 2);
        // The marker's light ink spans twice the device rows.
        const auto inkRows = [](const QImage& picture, QRect box) {
            int rows = 0;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                bool any = false;
                for (int x = box.left(); x <= box.right(); ++x)
                    any |= qGray(picture.pixel(x, y)) > 200;
                rows += any;
            }
            return rows;
        };
        const int singleInk = inkRows(single, QRect(114, 94, 13, 13));
        QVERIFY2(singleInk >= 6, qPrintable(QString::number(singleInk)));
        const int denseInk = inkRows(dense, QRect(228, 188, 26, 26));
        QVERIFY2(denseInk >= 2 * singleInk - 2,
            qPrintable(QStringLiteral("%1 against %2").arg(denseInk).arg(singleInk)));
    }
};

int main(int argc, char** argv)
{
    return runOnTestDisplay<TestWindow1Map>(argc, argv, g_display);
}

#include "tst_window1_map.moc"
