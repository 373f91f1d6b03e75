// Routes read from files in the main window, on a real X server with a window manager: opened
// through the window, switched with Show Route, saved as JSON, dropped onto the window, and the
// other routes drawn on the map in their vantage points' colours under the shown one's yellow.
#include "DisplayTestMain.h"
#include "ScriptedGeoSource.h"
#include "TempHome.h"
#include "TestDisplay.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "WhenModal.h"
#include "core/map/MapGeometry.h"
#include "core/map/MapOverlays.h"
#include "core/map/WorldMap.h"
#include "core/record/RouteFileReader.h"
#include "core/trace/RouteModel.h"
#include "gui/kit/Canvas.h"
#include "gui/kit/ListBox.h"
#include "gui/mainwindow/HopListExtras.h"
#include "gui/mainwindow/MapNavigation.h"
#include "gui/mainwindow/OpenRoutes.h"
#include "gui/mainwindow/TraceStatusLine.h"
#include "gui/mainwindow/Window1.h"

#include <QApplication>
#include <QBuffer>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

TestDisplay* g_display = nullptr;

QString recordData(const QString& name)
{
    return qEnvironmentVariable("HOPSCOPE_TEST_DATA") + QStringLiteral("/record/") + name;
}

// Three routes of their own, each from a probe of its own: the first and second along their
// latitudes from longitude 20 to 60, the third along the first's and then south to the
// equator's south.
struct OwnRoute {
    int probe;
    QStringList addresses;
};
const QList<OwnRoute> kOwnRoutes = {
    { 101, { "203.0.113.1", "203.0.113.2" } },
    { 102, { "203.0.113.11", "203.0.113.12" } },
    { 103, { "203.0.113.1", "203.0.113.2", "203.0.113.22" } },
};

const QHash<QString, Coordinates> kPlaces = {
    { "203.0.113.1", { 40, 20 } },
    { "203.0.113.2", { 40, 60 } },
    { "203.0.113.11", { 10, 20 } },
    { "203.0.113.12", { 10, 60 } },
    { "203.0.113.22", { -40, 60 } },
};

GeoLocation placeOf(const QString& address)
{
    const Coordinates at = kPlaces.value(address, { -50, -150 });
    return { address, "City " + address, "", "", QString::number(at.latitude),
        QString::number(at.longitude) };
}

QByteArray atlasResult(const OwnRoute& route)
{
    QStringList hops;
    for (int i = 0; i < route.addresses.size(); ++i)
        hops.append(
            QStringLiteral(R"({"hop":%1,"result":[{"from":"%2","ttl":64,"size":76,"rtt":%3}]})")
                .arg(i + 1)
                .arg(route.addresses.at(i))
                .arg(1.5 + i));
    return QStringLiteral(
        R"({"fw":5080,"dst_name":"%2","dst_addr":"%2","src_addr":"10.0.0.5","proto":"ICMP","af":4,)"
        R"("prb_id":%1,"msm_id":7000,"timestamp":1797595200,"type":"traceroute","result":[%3]})")
        .arg(route.probe)
        .arg(route.addresses.constLast(), hops.join(QLatin1Char(',')))
        .toUtf8();
}

// Halfway between two places on the half-size strip, the pan bar at 0.
QPoint halfway(const QString& from, const QString& to)
{
    const Coordinates a = kPlaces.value(from);
    const Coordinates b = kPlaces.value(to);
    return QPoint((WorldMap::projectX(a.longitude) + WorldMap::projectX(b.longitude)) / 4,
        (WorldMap::projectY(a.latitude) + WorldMap::projectY(b.latitude)) / 4);
}

bool hasColourNear(const QImage& picture, QPoint at, QRgb colour)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (picture.rect().contains(at + QPoint(dx, dy))
                && (picture.pixel(at + QPoint(dx, dy)) | 0xff000000u) == (colour | 0xff000000u))
                return true;
    return false;
}

} // namespace

class TestWindow1Routes : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<Window1> window;
    std::unique_ptr<QTemporaryDir> files;

    QStringList rows() const
    {
        QStringList addresses;
        for (int row = 0; row < window->ListBox1->ListCount(); ++row)
            addresses.append(window->ListBox1->Cell(row, 0));
        return addresses;
    }

    QString statusText() const { return window->statusLine().text(); }

    QString writeOwnFile(const QString& name, const QByteArray& bytes) const
    {
        const QString path = files->filePath(name);
        return TestFiles::writeFile(path, bytes) ? path : QString();
    }

    // The rows the first route of a file gives, loaded into a model of its own.
    static QStringList listedAddresses(const RouteRecord& record)
    {
        RouteModel model;
        model.load(record);
        QStringList addresses;
        for (const Hop& hop : model.hops())
            if (hop.listed)
                addresses.append(hop.listedAddress);
        return addresses;
    }

    static QList<RouteRecord> recordsOf(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        Expected<RouteFile> read = RouteFileReader::read(file);
        return read ? read.value().routes : QList<RouteRecord> {};
    }

    QMenu* showRouteMenu(QMenu& menu) const
    {
        window->hopList().fillListMenu(menu);
        return menu.findChild<QMenu*>(QStringLiteral("ShowRoute"));
    }

private slots:
    void init()
    {
        HOPSCOPE_REQUIRE(g_display->isRunning(), g_display->unavailable());
        HOPSCOPE_REQUIRE(g_display->startWindowManager(),
            QStringLiteral("openbox is not installed (Debian package openbox)"));
        home = std::make_unique<TempHome>();
        files = std::make_unique<QTemporaryDir>();
        QVERIFY(files->isValid());
        window = std::make_unique<Window1>();
        auto* source = new ScriptedGeoSource(ScriptedGeoSource::Answers::AtOnce);
        source->place = placeOf;
        window->setCaida(source);
        auto* others = new ScriptedGeoSource(ScriptedGeoSource::Answers::NextTurn);
        others->place = placeOf;
        window->setOtherRoutesSource(others);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        window.reset();
        files.reset();
        home.reset();
    }

    // Two files open together: every route of both is kept, the first file's first route
    // fills the list, and the status line counts them and says what could not be read.
    void openingShowsTheFirstRoute()
    {
        const QString atlas = recordData("atlas-traceroute.json");
        QByteArray scamperLines = TestFiles::readFile(recordData("scamper.jsonl"));
        QVERIFY(!scamperLines.isEmpty());
        scamperLines += "{\"type\":\"trace\", \"hops\": 12\n";
        const QString scamper = writeOwnFile("scamper-broken.jsonl", scamperLines);
        QVERIFY(!scamper.isEmpty());
        const int scamperRoutes = int(recordsOf(recordData("scamper.jsonl")).size());
        QVERIFY(scamperRoutes > 0);

        window->openRouteFiles({ atlas, scamper });
        const OpenRoutes& open = window->openRoutes();
        QCOMPARE(open.count(), 2 + scamperRoutes);
        QCOMPARE(open.shown(), 0);
        const QStringList expected = listedAddresses(recordsOf(atlas).at(0));
        QVERIFY(!expected.isEmpty());
        QCOMPARE(rows(), expected);
        QCOMPARE(window->route().vantage()->probeId, QStringLiteral("6001"));
        // Located through the window's source, as a trace's rows are.
        QTRY_COMPARE(window->ListBox1->Cell(0, 2), placeOf(expected.at(0)).city);
        const QString status = statusText();
        QVERIFY2(status.startsWith(QStringLiteral("%1 routes open, showing probe 6001, "
                                                  "2026-12-18 12:00 UTC")
                                       .arg(2 + scamperRoutes)),
            qPrintable(status));
        QVERIFY2(
            status.contains(QStringLiteral("; 1 result could not be read: scamper-broken.jsonl: "
                                           "line ")),
            qPrintable(status));
        QVERIFY(!window->statusLine().isBusy());

        // A file without a route says why and leaves the routes and rows as they are, as does a
        // file that cannot be opened.
        const QString prose = writeOwnFile("notes.txt", "no routes here\n");
        for (const QStringList& none :
            { QStringList { prose }, QStringList { files->filePath("missing.json") } }) {
            window->openRouteFiles(none);
            QVERIFY2(statusText().startsWith(QStringLiteral("No route opened: ")),
                qPrintable(statusText()));
            QCOMPARE(open.count(), 2 + scamperRoutes);
            QCOMPARE(rows(), expected);
        }
        QVERIFY2(statusText().contains(QStringLiteral("missing.json")), qPrintable(statusText()));
        // Beside a file with routes, one without is named after them.
        window->openRouteFiles({ prose, atlas });
        QCOMPARE(open.count(), 2);
        QVERIFY2(statusText().startsWith(QStringLiteral("2 routes open, showing probe 6001, ")),
            qPrintable(statusText()));
        QVERIFY2(statusText().contains(QStringLiteral("; not opened: notes.txt: ")),
            qPrintable(statusText()));
        QVERIFY(!statusText().contains(QStringLiteral("could not be read")));
    }

    // Show Route lists every open route by vantage point and time; choosing one shows its rows,
    // and Start closes the open routes.
    void showRouteSwitchesTheRows()
    {
        const QString atlas = recordData("atlas-traceroute.json");
        const QList<RouteRecord> records = recordsOf(atlas);
        QCOMPARE(records.size(), 2);
        window->openRouteFiles({ atlas });
        QCOMPARE(rows(), listedAddresses(records.at(0)));
        {
            QMenu menu;
            QMenu* routes = showRouteMenu(menu);
            QVERIFY(routes);
            QStringList labels;
            for (const QAction* action : routes->actions())
                labels.append(action->text());
            QCOMPARE(labels,
                QStringList(
                    { "probe 6001, 2026-12-18 12:00 UTC", "probe 6001, 2026-12-18 13:00 UTC" }));
            QVERIFY(routes->actions().at(0)->isChecked());
            routes->actions().at(1)->trigger();
        }
        QCOMPARE(window->openRoutes().shown(), 1);
        const QStringList second = listedAddresses(records.at(1));
        QVERIFY(second != listedAddresses(records.at(0)));
        QCOMPARE(rows(), second);
        QTRY_COMPARE(window->ListBox1->Cell(0, 2), placeOf(second.at(0)).city);
        QVERIFY2(statusText()
                == QStringLiteral("2 routes open, showing probe 6001, 2026-12-18 13:00 UTC"),
            qPrintable(statusText()));
        {
            QMenu menu;
            QMenu* routes = showRouteMenu(menu);
            QVERIFY(routes && routes->actions().at(1)->isChecked());
            routes->actions().at(0)->trigger();
        }
        QCOMPARE(rows(), listedAddresses(records.at(0)));

        // One route open: no Show Route.
        window->openRouteFiles({ recordData("trippy.json") });
        QCOMPARE(window->openRoutes().count(), 1);
        QMenu menu;
        QVERIFY(!showRouteMenu(menu));
        QVERIFY(statusText().startsWith(QStringLiteral("1 route open, showing ")));
    }

    // Save Route writes the shown route as JSON that reads back to the same hops; a file that
    // cannot be written says so and leaves the route shown.
    void saveRouteReadsBack()
    {
        const QTemporaryDir output;
        QVERIFY(output.isValid());
        for (const char* name : { "mtr-numbers.json", "atlas-traceroute.json" }) {
            window->openRouteFiles({ recordData(QString::fromLatin1(name)) });
            QTRY_VERIFY(window->route().isFinished());
            const QString saved = output.filePath(QString::fromLatin1(name) + ".saved.json");
            QVERIFY(window->saveRoute(saved));
            QVERIFY2(statusText().startsWith(QStringLiteral("Saved the route")),
                qPrintable(statusText()));
            const QList<RouteRecord> back = recordsOf(saved);
            QCOMPARE(back.size(), 1);
            const QList<Hop>& shown = window->route().hops();
            QCOMPARE(back.at(0).hops.size(), shown.size());
            for (int i = 0; i < shown.size(); ++i) {
                QCOMPARE(back.at(0).hops.at(i).number, shown.at(i).number);
                QCOMPARE(back.at(0).hops.at(i).addresses(), shown.at(i).addresses);
            }
            QCOMPARE(listedAddresses(back.at(0)), rows());
        }
        const QStringList before = rows();
        QVERIFY(!window->saveRoute(output.filePath("no-such-folder/route.json")));
        QVERIFY2(statusText().startsWith(QStringLiteral("Cannot save the route to route.json: ")),
            qPrintable(statusText()));
        QCOMPARE(rows(), before);
        // Ctrl+S in the list asks for the file in a dialog, and saves there.
        QMenu menu;
        window->hopList().fillListMenu(menu);
        const QAction* save = menu.findChild<QAction*>(QStringLiteral("SaveRoute"));
        QVERIFY(save && save->isEnabled());
        QCOMPARE(save->shortcut(), QKeySequence(QKeySequence::Save));
        const QString chosen = output.filePath("chosen.json");
        bool forced = false;
        whenModal<QFileDialog>(this, [&](QFileDialog* dialog) {
            dialog->selectFile(chosen);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        failSafe(this, 8000, &forced);
        window->ListBox1->setFocus();
        QTest::keyClick(window->ListBox1, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!forced);
        QCOMPARE(recordsOf(chosen).size(), 1);
        QCOMPARE(listedAddresses(recordsOf(chosen).at(0)), rows());
    }

    // "Open Routes..." in the list's menu opens the files chosen in its dialog.
    void openRoutesFromTheMenu()
    {
        QStringList names;
        for (const OwnRoute& route : kOwnRoutes.mid(0, 2)) {
            names.append(QStringLiteral("probe-%1.json").arg(route.probe));
            QVERIFY(!writeOwnFile(names.constLast(), atlasResult(route)).isEmpty());
        }
        bool forced = false;
        whenModal<QFileDialog>(this, [&](QFileDialog* dialog) {
            dialog->setDirectory(files->path());
            dialog->selectFile(QStringLiteral("\"%1\" \"%2\"").arg(names.at(0), names.at(1)));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        failSafe(this, 8000, &forced);
        QMenu menu;
        window->hopList().fillListMenu(menu);
        QAction* open = menu.findChild<QAction*>(QStringLiteral("OpenRoutes"));
        QVERIFY(open);
        open->trigger();
        QVERIFY(!forced);
        QCOMPARE(window->openRoutes().count(), 2);
        QCOMPARE(rows(), kOwnRoutes.at(0).addresses);
    }

    // Three files dropped onto the window open all their routes; the map draws the shown one
    // in yellow and the other two in their probes' colours, and Show Route swaps them.
    void droppedFilesOpenAndDrawEveryRoute()
    {
        QList<QUrl> urls;
        for (const OwnRoute& route : kOwnRoutes) {
            const QString path = writeOwnFile(
                QStringLiteral("probe-%1.json").arg(route.probe), atlasResult(route));
            QVERIFY(!path.isEmpty());
            urls.append(QUrl::fromLocalFile(path));
        }
        auto* data = new QMimeData;
        data->setUrls(urls);
        const QPoint at = window->ListBox1->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        QVERIFY(drop.isAccepted());
        delete data;

        const OpenRoutes& open = window->openRoutes();
        QCOMPARE(open.count(), 3);
        QCOMPARE(rows(), kOwnRoutes.at(0).addresses);
        QTRY_VERIFY(open.allLocated());
        QTRY_COMPARE(window->placecount, 2);
        QCOMPARE(open.at(1).places.size(), 2);

        window->ScrollBar2->setValue(0);
        const auto shown = [this] {
            return window->Canvas1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        // The first route's line, which the third runs along too; the second's; the third's own.
        const QPoint first = halfway("203.0.113.1", "203.0.113.2");
        const QPoint second = halfway("203.0.113.11", "203.0.113.12");
        const QPoint third = halfway("203.0.113.2", "203.0.113.22");
        QImage map = shown();
        QVERIFY(hasColourNear(map, first, WorldMap::kRouteColour));
        QVERIFY(!hasColourNear(map, first, MapOverlays::paletteColour(2)));
        QVERIFY(hasColourNear(map, second, MapOverlays::paletteColour(1)));
        QVERIFY(!hasColourNear(map, second, WorldMap::kRouteColour));
        QVERIFY(hasColourNear(map, third, MapOverlays::paletteColour(2)));

        window->showOpenRoute(2);
        QCOMPARE(rows(), kOwnRoutes.at(2).addresses);
        QTRY_COMPARE(window->placecount, 3);
        map = shown();
        QVERIFY(hasColourNear(map, third, WorldMap::kRouteColour));
        QVERIFY(!hasColourNear(map, third, MapOverlays::paletteColour(2)));
        // The first route, under the shown one where they run together.
        QVERIFY(hasColourNear(map, first, WorldMap::kRouteColour));
        QVERIFY(!hasColourNear(map, first, MapOverlays::paletteColour(0)));
        QVERIFY(hasColourNear(map, second, MapOverlays::paletteColour(1)));
        // Zoomed, the map draws them as lines over the scaled picture, the shown one on top.
        window->mapNavigation().zoomBy(2.0, QPointF(first));
        map = shown();
        int yellow = 0;
        int others = 0;
        for (int y = 0; y < map.height(); ++y)
            for (int x = 0; x < map.width(); ++x) {
                yellow += (map.pixel(x, y) | 0xff000000u) == WorldMap::kRouteColour;
                others += (map.pixel(x, y) | 0xff000000u) == MapOverlays::paletteColour(1);
            }
        QVERIFY2(yellow > 20 && others > 20,
            qPrintable(QStringLiteral("%1, %2").arg(yellow).arg(others)));

        // Reset closes them: the map draws no other route.
        window->buttons_Action(1);
        QCOMPARE(open.count(), 0);
        map = shown();
        QVERIFY(!hasColourNear(map, second, MapOverlays::paletteColour(1)));
    }
};

int main(int argc, char** argv)
{
    return runOnTestDisplay<TestWindow1Routes>(argc, argv, g_display);
}

#include "tst_window1_routes.moc"
