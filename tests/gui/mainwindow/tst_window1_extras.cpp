#include "ProcessTree.h"
#include "ScriptedGeoSource.h"
#include "StandInMtrPacket.h"
#include "StandInTraceroute.h"
#include "TempHome.h"
#include "core/geo/MmdbGeoSource.h"
#include "core/map/WorldMap.h"
#include "core/paint/WorldMapPainting.h"
#include "core/support/Places.h"
#include "core/trace/RouteModel.h"
#include "core/trace/TraceRoute.h"
#include "gui/kit/Canvas.h"
#include "gui/kit/ListBox.h"
#include "gui/kit/gCanvasButton.h"
#include "gui/mainwindow/HopListExtras.h"
#include "gui/mainwindow/TraceStatusLine.h"
#include "gui/mainwindow/Window1.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

// Hop 2 loses one probe of two, which gives the 50% loss and the times "*, 2.250 ms" that
// hopDetails expects. The last hop has the address in the header, so the route reaches its
// destination.
const QByteArray kRoute = "traceroute to example.test (198.51.100.7), 30 hops max\r\n"
                          " 1  203.0.113.1  1.000 ms  1.500 ms\r\n"
                          " 2  * 203.0.113.2  2.250 ms\r\n"
                          " 3  198.51.100.7  3.000 ms  3.000 ms\r\n";

} // namespace

class TestWindow1Extras : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    // Declared after home, so that even without cleanup the window would be destroyed first.
    std::unique_ptr<Window1> window;
    // Made by init and handed to the window with setCaida. This class never deletes it and uses it
    // only while that window lives.
    ScriptedGeoSource* source = nullptr;

    // Gives the window a located three-hop route without running a process. The answers go to the
    // hops in order: hop 1 to latitude 40, longitude 20, hop 2 to 40, 60 and hop 3 to -30, 100.
    // The first two share a latitude, so the route between them is a level line, which the pixel
    // tests rely on.
    void traceFed()
    {
        window->TraceRoute1->feed(kRoute);
        source->answer(QStringLiteral("First"), QStringLiteral("40"), QStringLiteral("20"));
        source->answer(QStringLiteral("Second"), QStringLiteral("40"), QStringLiteral("60"));
        source->answer(QStringLiteral("Third"), QStringLiteral("-30"), QStringLiteral("100"));
    }

private slots:
    // The home comes first because a window reads the saved layout while it is constructed. The
    // source is set before any test can start a trace, so lookups go to the script.
    void init()
    {
        home = std::make_unique<TempHome>();
        window = std::make_unique<Window1>();
        source = new ScriptedGeoSource;
        window->setCaida(source);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Reverse order of init: the window must be gone before the home it was made in.
    void cleanup()
    {
        window.reset();
        home.reset();
    }

    // The status line tells what the trace did, in the user's words.
    void statusLine_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("reached") << QByteArray(
            "echo 'traceroute to example.test (203.0.113.9), 30 hops max'\n"
            "printf ' 1  203.0.113.1  1 ms  1 ms\\n 2  203.0.113.9  2 ms  2 ms\\n'")
                                 << "Reached example.test (203.0.113.9) in 2 hops";
        QTest::newRow("not reached")
            << QByteArray("echo 'traceroute to example.test (203.0.113.9), 30 hops max'\n"
                          "printf ' 1  203.0.113.1  1 ms !H  1 ms !H\\n'")
            << "example.test not reached: host unreachable at hop 1";
        QTest::newRow("prohibited")
            << QByteArray("echo 'traceroute to example.test (203.0.113.9), 30 hops max'\n"
                          "printf ' 1  203.0.113.1  1 ms  1 ms\\n 2  203.0.113.2  2 ms !X  *\\n'")
            << "example.test not reached: communication administratively "
               "prohibited at hop 2";
        QTest::newRow("silent") << QByteArray(
            "echo 'traceroute to example.test (203.0.113.9), 30 hops max'\n"
            "printf ' 1  203.0.113.1  1 ms  1 ms\\n 2  * *\\n'")
                                << "example.test not reached after 2 hops";
        // No traceroute on PATH at all.
        QTest::newRow("no traceroute")
            << QByteArray()
            << "The trace did not run: traceroute is not installed: install the Debian package "
               "traceroute (sudo apt-get install traceroute)";
        QTest::newRow("did not run")
            << QByteArray("echo 'example.test: Name or service not known' >&2; exit 2")
            << "The trace did not run: example.test: Name or service not known";
        QTest::newRow("stopped") << QByteArray(
            "printf ' 1  203.0.113.1  1 ms  1 ms\\n'\n"
            "echo 'send failed: Network is unreachable' >&2; exit 1")
                                 << "The trace stopped: send failed: Network is unreachable";
        QTest::newRow("long message")
            << QByteArray("echo 'traceroute: example.test: Temporary failure in name resolution "
                          "while asking every server the system knows of' >&2; exit 2")
            << "The trace did not run: traceroute: example.test: Temporary failure in name "
               "resolution while asking every server the system knows of";
    }

    void statusLine()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, outcome);
        StandInTraceroute tool(script);
        QVERIFY(tool.isValid());
        QProcessEnvironment environment = tool.environment();
        if (script.isEmpty()) {
            QVERIFY(QDir(home->path()).mkpath(QStringLiteral("empty")));
            environment.insert(QStringLiteral("PATH"), home->path() + QStringLiteral("/empty"));
        }
        window->TraceRoute1->setEnvironment(environment);
        window->EditField1->setText(QStringLiteral("example.test"));
        QSignalSpy completed(&window->route(), &RouteModel::traceCompleted);
        window->buttons_Action(2);
        QVERIFY(window->statusLine().isBusy());
        QVERIFY(window->statusLine().text().startsWith(QStringLiteral("Tracing example.test")));
        QVERIFY(completed.wait(10000));
        QVERIFY(!window->statusLine().isBusy());
        QCOMPARE(window->statusLine().text(), outcome);
        // Shown whole, or cut at its end with an ellipsis and whole in the tooltip.
        const auto* label = window->statusLine().findChild<QLabel*>();
        QVERIFY(label);
        QVERIFY(
            label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
        if (label->text() != outcome) {
            QVERIFY2(label->text().endsWith(QChar(0x2026)), qPrintable(label->text()));
            QVERIFY(outcome.startsWith(label->text().chopped(1)));
            QCOMPARE(label->toolTip(), outcome);
        }
        if (QByteArray(QTest::currentDataTag()) == "long message")
            QVERIFY(label->text() != outcome);
        window->buttons_Action(1);
        QCOMPARE(window->statusLine().text(), QString());
    }

    // Without a location database the hops have no places and the map no route: the status
    // line says so and names the fix.
    void noPlacesSaysSo()
    {
        StandInTraceroute tool(
            "echo 'traceroute to example.test (203.0.113.9), 30 hops max'\n"
            "printf ' 1  203.0.113.1  1 ms  1 ms\\n 2  203.0.113.9  2 ms  2 ms\\n'");
        QVERIFY(tool.isValid());
        window->setCaida(new MmdbGeoSource({ home->path() + QStringLiteral("/none4.mmdb"),
            home->path() + QStringLiteral("/none6.mmdb") }));
        window->TraceRoute1->setEnvironment(tool.environment());
        window->EditField1->setText(QStringLiteral("example.test"));
        QSignalSpy completed(&window->route(), &RouteModel::traceCompleted);
        window->buttons_Action(2);
        QVERIFY(completed.wait(10000));
        QCOMPARE(window->statusLine().text(),
            QStringLiteral("Reached example.test (203.0.113.9) in 2 hops. No places: no location "
                           "database (install it with hopscope --update-data)"));
    }

    // The classic tool's probes are flows of their own: a hop line with two addresses is a
    // split, and the status line says where and what to do.
    void splitHopLineIsPointedOut()
    {
        // The sleep keeps the tool running past the 10 second limit of the check below, so the
        // hint has to appear during the trace; a finished trace would put its outcome in the
        // status line.
        StandInTraceroute tool("echo 'traceroute to example.test (203.0.113.9), 30 hops max'\n"
                               "printf ' 1  203.0.113.1  1 ms  1 ms\\n'\n"
                               "printf ' 2  203.0.113.5  2 ms 203.0.113.6  2 ms\\n'\n"
                               "sleep 30");
        QVERIFY(tool.isValid());
        window->TraceRoute1->setEnvironment(tool.environment());
        window->EditField1->setText(QStringLiteral("example.test"));
        window->buttons_Action(2);
        QTRY_COMPARE_WITH_TIMEOUT(window->statusLine().text(),
            QStringLiteral("Hop 2 answered from two addresses: the route splits. "
                           "Right-click the list for Trace Every Path."),
            10000);
        // Ends the trace while the script is still asleep, so the test does not wait out its 30
        // seconds.
        window->buttons_Action(1);
    }

    // "Trace Every Path" is off at first and remembered; on, Start traces along constant
    // flows: the list shows the first path, and a hop where another path went elsewhere says
    // so in the Hop column and its details.
    void traceEveryPath()
    {
        QVERIFY(!window->tracesEveryPath());
        window->setTraceEveryPath(true);
        window->saveLayout();
        {
            Window1 next;
            QVERIFY(next.tracesEveryPath());
        }
        StandInMtrPacket engine(StandInMtrPacket::diamond());
        QVERIFY(engine.isValid());
        window->route().flowTracer()->setEnvironment(engine.environment());
        // Never the system's traceroute, should Start run the classic tool after all.
        StandInTraceroute classic("echo 'the classic tool ran' >&2; exit 1");
        QVERIFY(classic.isValid());
        window->TraceRoute1->setEnvironment(classic.environment());
        window->EditField1->setText(QStringLiteral("198.51.100.100"));
        QSignalSpy completed(&window->route(), &RouteModel::traceCompleted);
        window->buttons_Action(2);
        QVERIFY(completed.wait(20000));
        QCOMPARE(window->route().engine(), RouteModel::Engine::MtrPacket);
        QVERIFY(window->route().paths().size() > 1);
        QVERIFY(window->ListBox1->topLevelItemCount() >= 3);
        QCOMPARE(window->ListBox1->topLevelItem(0)->text(0), QStringLiteral("203.0.113.2"));
        QCOMPARE(
            window->ListBox1->topLevelItem(0)->text(HopListExtras::HopColumn), QStringLiteral("1"));
        QCOMPARE(window->ListBox1->topLevelItem(1)->text(HopListExtras::HopColumn),
            QStringLiteral("2 +1"));
        const QString other
            = window->ListBox1->topLevelItem(1)->text(0) == QStringLiteral("203.0.113.6")
            ? QStringLiteral("203.0.113.14")
            : QStringLiteral("203.0.113.6");
        QVERIFY2(window->ListBox1->topLevelItem(1)->toolTip(0).contains(
                     QStringLiteral("Also ") + other + QStringLiteral(", on path")),
            qPrintable(window->ListBox1->topLevelItem(1)->toolTip(0)));
        QVERIFY(engine.processId() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(engine.processId()), 0) != 0, 5000);
    }

    // With every path traced, the map shows the listed path as the route and the other branch
    // of a diamond beside it, in the route's yellow at half opacity over the map; when every
    // flow goes one way the map is what it was without them.
    void everyPathOnTheMap_data()
    {
        QTest::addColumn<bool>("diamond");
        QTest::newRow("diamond") << true;
        QTest::newRow("one way") << false;
    }

    void everyPathOnTheMap()
    {
        QFETCH(bool, diamond);
        StandInMtrPacket engine(StandInMtrPacket::diamond(diamond));
        QVERIFY(engine.isValid());
        StandInTraceroute classic("echo 'the classic tool ran' >&2; exit 1");
        QVERIFY(classic.isValid());
        window->TraceRoute1->setEnvironment(classic.environment());
        window->route().flowTracer()->setEnvironment(engine.environment());
        window->setTraceEveryPath(true);
        window->EditField1->setText(QStringLiteral("198.51.100.100"));
        QSignalSpy completed(&window->route(), &RouteModel::traceCompleted);
        window->buttons_Action(2);
        QVERIFY(completed.wait(20000));
        const QHash<QString, QPointF> places = { { QStringLiteral("203.0.113.2"), { 40, 20 } },
            { QStringLiteral("203.0.113.6"), { 20, 60 } },
            { QStringLiteral("203.0.113.14"), { 55, 50 } },
            { QStringLiteral("203.0.113.18"), { 50, 80 } },
            { QStringLiteral("198.51.100.100"), { 40, 100 } } };
        for (qsizetype n = 0; !window->route().isFinished(); ++n) {
            QVERIFY(n < source->queued.size());
            const QPointF place = places.value(source->queued.at(n));
            source->answer(
                QStringLiteral("City"), QString::number(place.x()), QString::number(place.y()));
        }
        QCOMPARE(source->queued.size(), diamond ? 5 : 3);

        const QImage shown
            = window->Canvas1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage before(shown.size(), QImage::Format_RGB32);
        before.fill(WorldMap::kEmptyColour);
        {
            QPainter g(&before);
            WorldMap::paintCanvas(g, window->makemap(), window->ScrollBar2->value());
        }
        if (!diamond) {
            QCOMPARE(shown, before);
            return;
        }
        // The branch that flow 0 did not take leaves the route at its first hop.
        const bool shortListed
            = window->ListBox1->topLevelItem(1)->text(0) == QStringLiteral("203.0.113.6");
        const QPointF from = places.value(QStringLiteral("203.0.113.2"));
        const QPointF to = places.value(
            shortListed ? QStringLiteral("203.0.113.14") : QStringLiteral("203.0.113.6"));
        const auto canvasPoint = [](const QPointF& place) {
            return QPointF(WorldMap::projectX(place.y()), WorldMap::projectY(place.x())) / 2;
        };
        int onBranch = 0;
        for (double t = 0.1; t < 0.91; t += 0.1) {
            const QPointF point = canvasPoint(from) + t * (canvasPoint(to) - canvasPoint(from));
            for (int dy = -1; dy <= 1; ++dy) {
                const QRgb was = before.pixel(int(point.x()), int(point.y()) + dy);
                const QRgb is = shown.pixel(int(point.x()), int(point.y()) + dy);
                onBranch += is != was && qAbs(qRed(is) - (qRed(was) + 255) / 2) <= 2
                    && qAbs(qGreen(is) - (qGreen(was) + 255) / 2) <= 2
                    && qAbs(qBlue(is) - qBlue(was) / 2) <= 2;
            }
        }
        QVERIFY2(onBranch >= 9, qPrintable(QString::number(onBranch)));
        // The listed route is drawn as it was.
        int route = 0;
        for (int y = 0; y < before.height(); ++y) {
            for (int x = 0; x < before.width(); ++x) {
                if (before.pixel(x, y) == WorldMap::kRouteColour) {
                    ++route;
                    QCOMPARE(shown.pixel(x, y), WorldMap::kRouteColour);
                }
            }
        }
        QVERIFY(route > 40);
    }

    // A watch runs cycle after cycle until Reset, which leaves no process behind; the status
    // line counts the cycles. The probe engine paces it when mtr-packet is there (one probe
    // per TTL a cycle); else the classic tool traces whole routes (two probes per hop).
    void watchUntilReset_data()
    {
        QTest::addColumn<bool>("engine");
        QTest::newRow("traceroute") << false;
        QTest::newRow("mtr-packet") << true;
    }

    void watchUntilReset()
    {
        QFETCH(bool, engine);
        // Hop 1 answers every other probe either way.
        StandInTraceroute tool(engine
                ? QByteArray("echo 'the classic tool ran' >&2; exit 1")
                : QByteArray("echo 'traceroute to x (203.0.113.9), 30 hops max'\n"
                             "printf ' 1  203.0.113.1  1 ms  *\\n 2  203.0.113.9  2 ms  2 ms\\n'"));
        QVERIFY(tool.isValid());
        window->TraceRoute1->setEnvironment(tool.environment());
        StandInMtrPacket paced(R"sh(
            if [ "$ttl" -gt 1 ]; then
                echo "$token reply $family $dest round-trip-time 2000"
            else
                first=$((${first:-0} + 1))
                if [ $((first % 2)) = 1 ]; then
                    echo "$token ttl-expired ip-4 203.0.113.1 round-trip-time 1000"
                fi
            fi)sh");
        QVERIFY(paced.isValid());
        if (engine)
            window->route().flowTracer()->setEnvironment(paced.environment());
        window->EditField1->setText(QStringLiteral("203.0.113.9"));
        QTest::keyClick(
            window->EditField1, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(window->isWatching());
        QTRY_VERIFY_WITH_TIMEOUT(window->route().cycle() >= 4, 15000);
        QCOMPARE(window->route().engine(),
            engine ? RouteModel::Engine::MtrPacket : RouteModel::Engine::Traceroute);
        QCOMPARE(window->ListBox1->ListCount(), 2);
        QTRY_VERIFY(
            window->statusLine().text().startsWith(QStringLiteral("Watching 203.0.113.9: cycle ")));
        QVERIFY(window->statusLine().text().contains(QStringLiteral("worst loss 50%")));
        // Without mtr-packet the watch says that it traces whole routes.
        QCOMPARE(
            window->statusLine().text().endsWith(QStringLiteral("(whole traces: no mtr-packet)")),
            !engine);
        const auto* label = window->statusLine().findChild<QLabel*>();
        QVERIFY(label);
        QCOMPARE(label->toolTip().contains(QStringLiteral("mtr-packet is not installed")), !engine);
        window->ListBox1->setColumnShown(HopListExtras::LossColumn, true);
        QCOMPARE(window->ListBox1->topLevelItem(0)->text(HopListExtras::LossColumn),
            QStringLiteral("50%"));
        const QString tip = window->ListBox1->topLevelItem(0)->toolTip(0);
        QVERIFY2(tip.contains(QStringLiteral("answered")) && tip.contains(QStringLiteral("jitter")),
            qPrintable(tip));
        // The option colours each located hop's ring by its loss: red for half lost.
        QVERIFY(!window->ringsByLoss());
        source->answer(QStringLiteral("First"), QStringLiteral("40"), QStringLiteral("20"));
        const auto shown = [this] {
            return window->Canvas1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        const QImage plain = shown();
        window->setRingByLoss(true);
        const QImage ringed = shown();
        int halfLost = 0;
        for (int y = 90; y <= 110; ++y) {
            for (int x = 30; x <= 50; ++x) {
                const QRgb pixel = ringed.pixel(x, y);
                // The ring's colour for 50% lost is about (127, 100, 0).
                halfLost += pixel != plain.pixel(x, y) && qAbs(qRed(pixel) - 127) < 40
                    && qAbs(qGreen(pixel) - 100) < 40 && qBlue(pixel) < 50;
            }
        }
        QVERIFY2(halfLost > 5, qPrintable(QString::number(halfLost)));

        window->buttons_Action(1);
        QVERIFY(!window->isWatching());
        QCOMPARE(ProcessTree::childProcesses(::getpid()), QList<qint64>());
        const int cycles = window->route().cycle();
        QTest::qWait(1500);
        QCOMPARE(window->route().cycle(), cycles);
        QCOMPARE(window->ListBox1->ListCount(), 0);
    }

    // A watch stops at once from the list's menu or with Escape in the address field or the
    // list, and keeps its rows and figures: the third cycle is under way, its first hop has
    // answered, and its second never will. Those answers count; the cycle does not.
    void stopWatching_data()
    {
        QTest::addColumn<bool>("engine");
        QTest::addColumn<QString>("how");
        QTest::newRow("traceroute, menu") << false << "menu";
        QTest::newRow("traceroute, Escape in the field") << false << "EditField1";
        QTest::newRow("mtr-packet, menu") << true << "menu";
        QTest::newRow("mtr-packet, Escape in the list") << true << "ListBox1";
    }

    void stopWatching()
    {
        QFETCH(bool, engine);
        QFETCH(QString, how);
        StandInTraceroute tool(engine
                ? QByteArray("echo 'the classic tool ran' >&2; exit 1")
                : QByteArray("runs=$(($(cat \"$0.runs\" 2>/dev/null || echo 0) + 1))\n"
                             "echo $runs > \"$0.runs\"\n"
                             "echo 'traceroute to x (203.0.113.9), 30 hops max'\n"
                             "printf ' 1  203.0.113.1  1 ms  1 ms\\n'\n"
                             "if [ $runs -ge 3 ]; then exec sleep 30; fi\n"
                             "printf ' 2  203.0.113.9  2 ms  2 ms\\n'"));
        QVERIFY(tool.isValid());
        window->TraceRoute1->setEnvironment(tool.environment());
        // The destination's answers take 2 s: a later cycle gives a silent probe up only after
        // 1.25 times that, so the third cycle stays under way long after its first hop has
        // answered. With round trips of a few milliseconds it would end 20 ms in, before the
        // wait below could see it under way on a loaded machine.
        StandInMtrPacket paced(R"sh(
            if [ "$ttl" -gt 1 ]; then
                if [ ${first:-0} -le 2 ]; then
                    echo "$token reply $family $dest round-trip-time 2000000"
                fi
            else
                first=$((${first:-0} + 1))
                echo "$token ttl-expired ip-4 203.0.113.1 round-trip-time 1000"
            fi)sh");
        QVERIFY(paced.isValid());
        if (engine)
            window->route().flowTracer()->setEnvironment(paced.environment());
        QSignalSpy results(window->route().flowTracer(), &FlowTracer::probeResult);
        window->EditField1->setText(QStringLiteral("203.0.113.9"));
        window->startWatch();
        // The classic tool sends two probes a hop, the engine one.
        const int perCycle = engine ? 1 : 2;
        const auto sent
            = [this](int hop) { return window->route().hops().at(hop).statistics.sent(); };
        QWidget* where = window->findChild<QWidget*>(how);
        if (where) {
            where->setFocus();
            QTRY_VERIFY(where->hasFocus());
        }
        // The engine's results for a hop after a cycle: answers, and probes given up.
        const auto hopResults = [&results](int ttl, int afterCycle) {
            return int(
                std::count_if(results.cbegin(), results.cend(), [&](const QList<QVariant>& result) {
                    const auto probe = result.at(0).value<FlowProbeResult>();
                    return probe.ttl == ttl && probe.cycle > afterCycle;
                }));
        };
        // From the third cycle on the second hop is silent: a cycle under way has an answer
        // from the first hop and none yet from the second.
        if (engine)
            QTRY_VERIFY_WITH_TIMEOUT(
                window->route().cycle() >= 2 && hopResults(1, window->route().cycle()) > 0, 15000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(
                window->route().hops().size() == 2 && sent(0) == 3 * perCycle, 15000);
        // No event comes between here and the stop.
        const int finished = engine ? window->route().cycle() : 2;

        if (how == QLatin1String("menu")) {
            QTimer::singleShot(0, this, [] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                QAction* stop
                    = menu ? menu->findChild<QAction*>(QStringLiteral("StopWatching")) : nullptr;
                if (stop && stop->isEnabled())
                    stop->trigger();
                if (menu)
                    menu->close();
            });
            emit window->ListBox1->customContextMenuRequested(QPoint(10, 10));
        } else {
            QVERIFY(where);
            QTest::keyClick(where, Qt::Key_Escape);
        }
        QVERIFY(!window->isWatching());
        QCOMPARE(ProcessTree::childProcesses(::getpid()), QList<qint64>());
        QCOMPARE(window->ListBox1->ListCount(), 2);
        QCOMPARE(window->route().cycle(), finished);
        // Every answer until the stop counts.
        QCOMPARE(sent(0), engine ? hopResults(1, 0) : 3 * perCycle);
        QCOMPARE(sent(1), engine ? hopResults(2, 0) : 2 * perCycle);
        const QString watched = QStringLiteral("Watched 203.0.113.9 for %1 cycles").arg(finished);
        QCOMPARE(window->statusLine().text(), watched);
        QVERIFY(!window->statusLine().isBusy());
        const int sentAtTheStop = sent(0);
        QTest::qWait(1500);
        QCOMPARE(window->route().cycle(), finished);
        QCOMPARE(sent(0), sentAtTheStop);
        QCOMPARE(window->statusLine().text(), watched);
    }

    // Hovering a row tells everything the trace knows of its hop; the extra columns, once
    // shown, carry its number, times and loss.
    void hopDetails()
    {
        traceFed();
        QCOMPARE(window->ListBox1->ListCount(), 3);
        const QTreeWidgetItem* second = window->ListBox1->topLevelItem(1);
        const QString tip = second->toolTip(0);
        // The tooltip lists each probe by itself, the lost one as "no answer", and adds the loss,
        // the place and the coordinates.
        for (const char* part : { "Hop 2", "no answer  *", "203.0.113.2  2.250 ms", "Loss: 50%",
                 "Second, ST, XX", "Latitude 40, longitude 60" })
            QVERIFY2(tip.contains(QString::fromLatin1(part)), qPrintable(tip));
        QVERIFY(window->ListBox1->isColumnHidden(HopListExtras::HopColumn));
        window->ListBox1->setColumnShown(HopListExtras::LossColumn, true);
        QVERIFY(window->ListBox1->isColumnShown(HopListExtras::LossColumn));
        // The Hop column is still hidden here, yet its text is filled in: showing a column needs
        // no new trace.
        QCOMPARE(second->text(HopListExtras::HopColumn), QStringLiteral("2"));
        QCOMPARE(second->text(HopListExtras::TimesColumn), QStringLiteral("*, 2.250 ms"));
        QCOMPARE(second->text(HopListExtras::LossColumn), QStringLiteral("50%"));
        // The Time column of the hop list stays empty.
        QCOMPARE(second->text(1), QString());
    }

    // Columns shown from the heading's menu are in sight without scrolling: the default ones
    // make room and keep their proportions among themselves, Hop leads, and Times is as wide
    // as its contents, also as they grow.
    void shownColumnsFit_data()
    {
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<QList<int>>("hidden");
        QTest::addColumn<int>("listSide");
        QTest::newRow("Hop") << QList<int> { HopListExtras::HopColumn } << QList<int> {} << 228;
        QTest::newRow("Times") << QList<int> { HopListExtras::TimesColumn } << QList<int> {} << 228;
        QTest::newRow("Hop and Loss")
            << QList<int> { HopListExtras::LossColumn, HopListExtras::HopColumn } << QList<int> {}
            << 228;
        QTest::newRow("Hop, Times and Loss, the list widened") << QList<int> {
            HopListExtras::LossColumn, HopListExtras::TimesColumn, HopListExtras::HopColumn
        } << QList<int> {} << 400;
        QTest::newRow("AS without State")
            << QList<int> { HopListExtras::AsColumn } << QList<int> { 3 } << 228;
        QTest::newRow("Name") << QList<int> { HopListExtras::NameColumn } << QList<int> {} << 228;
    }

    void shownColumnsFit()
    {
        QFETCH(QList<int>, shown);
        QFETCH(QList<int>, hidden);
        QFETCH(int, listSide);
        window->WindowSplitter1->setSizes({ listSide, 780 - 14 - listSide });
        ListBox* list = window->ListBox1;
        for (const int column : shown)
            list->setColumnShown(column, true);
        for (const int column : hidden)
            list->setColumnShown(column, false);
        // The rows come after the columns are shown, as in a trace.
        traceFed();
        // Where the columns fall short of what they should be; empty when they are right.
        const auto faults = [list] {
            QStringList found;
            int right = 0;
            QList<int> order;
            for (int place = 0; place < list->columnCount(); ++place) {
                const int column = list->header()->logicalIndex(place);
                if (list->isColumnHidden(column))
                    continue;
                order.append(column);
                if (list->header()->sectionViewportPosition(column) != right)
                    found.append(QStringLiteral("column %1 is scrolled").arg(column));
                right += list->columnWidth(column);
            }
            const int width = list->viewport()->width();
            if (right > width || right < width - 3)
                found.append(QStringLiteral("columns end at %1 of %2").arg(right).arg(width));
            if (list->horizontalScrollBar()->maximum() != 0)
                found.append(QStringLiteral("the list scrolls sideways"));
            if (order.contains(HopListExtras::HopColumn)
                && order.first() != HopListExtras::HopColumn)
                found.append(QStringLiteral("Hop is not first"));
            const int times = list->columnWidth(HopListExtras::TimesColumn);
            for (int row = 0; order.contains(HopListExtras::TimesColumn) && row < list->ListCount();
                 ++row) {
                const QString text = list->topLevelItem(row)->text(HopListExtras::TimesColumn);
                if (list->fontMetrics().horizontalAdvance(text) + 4 > times)
                    found.append(QStringLiteral("'%1' is cut at %2").arg(text).arg(times));
            }
            // 50% and two of 25%, of what the others leave.
            const int half = list->columnWidth(0);
            for (const int quarter : { 3, 4 })
                if (order.contains(quarter) && qAbs(half - 2 * list->columnWidth(quarter)) > 2)
                    found.append(QStringLiteral("column %1 is %2 beside %3")
                                     .arg(quarter)
                                     .arg(list->columnWidth(quarter))
                                     .arg(half));
            return found.join(QStringLiteral("; "));
        };
        QTRY_COMPARE(faults(), QString());
        // A watch's later cycles bring longer times.
        window->TraceRoute1->feed(" 4  198.51.100.8  10.250 ms  20.500 ms\r\n");
        QTRY_COMPARE(faults(), QString());
    }

    // A time or a place that cannot be one is no value in the details, which say why.
    void hopDetailsOutOfRange_data()
    {
        QTest::addColumn<QString>("latitude");
        QTest::addColumn<QString>("longitude");
        // Latitudes end at -90 and longitudes at 180; each of these two rows breaks one limit and
        // keeps the other value valid.
        QTest::newRow("latitude below the pole") << "-100.5"
                                                 << "20";
        QTest::newRow("longitude past the date line") << "10"
                                                      << "400";
        // Still a finite double, so a check for infinity alone would let it through.
        QTest::newRow("huge") << "1e308"
                              << "20";
        QTest::newRow("not a number") << "nan"
                                      << "20";
    }

    void hopDetailsOutOfRange()
    {
        QFETCH(QString, latitude);
        QFETCH(QString, longitude);
        // The line still parses as a hop although neither time is usable. Each probe keeps its own
        // entry, which is why the message is expected twice.
        const std::optional<Hop> parsed = Hop::parse(u"2  203.0.113.5  -5 ms  inf ms");
        QVERIFY(parsed);
        Hop hop = *parsed;
        hop.lookup = Hop::Lookup::Answered;
        // The state is left empty, and the details must then read "Town, XX" without a gap between
        // the commas. The place name stays even though the coordinates are refused.
        hop.location = { "203.0.113.5", "Town", "", "XX", latitude, longitude };
        const QString tip = HopListExtras::details(hop);
        QCOMPARE(tip.count(QStringLiteral("203.0.113.5  no time: the tool gave a value out of "
                                          "range")),
            2);
        QVERIFY2(tip.contains(QStringLiteral("Town, XX")), qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("the geolocation server gave a value out of range")),
            qPrintable(tip));
        QVERIFY2(!tip.contains(QStringLiteral("Latitude")), qPrintable(tip));
        // A plain substring search, so no other wording in these details may contain "ms" either.
        QVERIFY2(!tip.contains(QStringLiteral("ms")), qPrintable(tip));
    }

    // Ctrl+C copies the selected rows, or all, under a heading of the shown columns; Ctrl+A
    // selects every row.
    void copyRows()
    {
        traceFed();
        window->ListBox1->setFocus();
        QTest::keyClick(window->ListBox1, Qt::Key_C, Qt::ControlModifier);
        // With nothing selected all three rows are copied. Only shown columns take part, so the
        // place names from traceFed, such as "First", do not appear.
        QCOMPARE(QApplication::clipboard()->text(),
            QStringLiteral("IP Address\tState\tCountry\n203.0.113.1\tST\tXX\n"
                           "203.0.113.2\tST\tXX\n198.51.100.7\tST\tXX\n"));
        // One selected row narrows the copy to that row; the heading stays.
        window->ListBox1->topLevelItem(2)->setSelected(true);
        QTest::keyClick(window->ListBox1, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(),
            QStringLiteral("IP Address\tState\tCountry\n198.51.100.7\tST\tXX\n"));
        QTest::keyClick(window->ListBox1, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(window->ListBox1->selectedItems().size(), 3);
    }

    // The selected hop is ringed on the map; the route's own pixels elsewhere stay as drawn.
    void selectedHopIsRinged()
    {
        traceFed();
        const auto shown = [this] {
            return window->Canvas1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        const QImage plain = shown();
        window->ListBox1->setCurrentItem(window->ListBox1->topLevelItem(0));
        const QImage ringed = shown();
        // Latitude 40, longitude 20: x 40, y 100 at half size; the ring has a radius of 6.
        const QRect around(30, 90, 21, 21);
        // The square spans x 30 to 50 and y 90 to 110, which holds the ring with room for its line
        // width. Every changed pixel must lie in it or in the same square 360 pixels to the right.
        int changed = 0;
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                if (plain.pixel(x, y) == ringed.pixel(x, y))
                    continue;
                QVERIFY2(around.contains(x, y) || around.translated(360, 0).contains(x, y),
                    qPrintable(QStringLiteral("changed at %1, %2").arg(x).arg(y)));
                ++changed;
            }
        }
        QVERIFY2(changed > 20, qPrintable(QString::number(changed)));
        // Halfway between hop 1 at x 40 and hop 2 at x 120, both at y 100: the route must still be
        // drawn there while the ring is shown.
        QCOMPARE(ringed.pixel(80, 100), qRgb(255, 255, 0));
        // Without a current row the picture must equal the first one exactly, so the ring may
        // leave nothing behind on the map.
        window->ListBox1->setCurrentItem(nullptr);
        QCOMPARE(shown(), plain);
    }

    // At two device pixels a pixel the canvas shows the full-size map, pixel for pixel.
    void sharpOnDenseScreens()
    {
        traceFed();
        window->PopupMenu1->setCurrentIndex(1);
        const QImage map = window->makemap();
        // 1060 by 720 device pixels at ratio 2 are 530 by 360 logical ones, the canvas's own size.
        QImage dense(QSize(1060, 720), QImage::Format_RGB32);
        dense.setDevicePixelRatio(2.0);
        dense.fill(Qt::black);
        window->Canvas1->render(&dense);
        int same = 0;
        int yellow = 0;
        for (int y = 0; y < 720; y += 3) {
            for (int x = 0; x < 1060; x += 3) {
                same += dense.pixel(x, y) == map.pixel(x, y);
                yellow += dense.pixel(x, y) == qRgb(255, 255, 0);
            }
        }
        // Every third pixel is compared: 720 / 3 = 240 rows and 1060 / 3, rounded up, = 354
        // columns. That makes 84960 samples, of which more than 80712 must match.
        const int samples = 240 * 354;
        QVERIFY2(same > samples * 95 / 100, qPrintable(QString::number(same)));
        // The route at full size: one device pixel wide, as in the map picture.
        QCOMPARE(dense.pixel(80, 200), map.pixel(80, 200));
        QCOMPARE(map.pixel(80, 200), qRgb(255, 255, 0));
        // A match of 95% could be reached by the background alone, so some route must be seen too.
        // The level part at y 200 falls between the sampled rows 198 and 201; the sloping part to
        // hop 3 crosses sampled rows.
        QVERIFY(yellow > 0);
    }

    // Places too far apart for the times are doubted: the details say why, and the map's
    // option (off at first, remembered) rings them. Of the broken pair, Tokyo fits Sydney
    // beyond it and Delhi fits nothing, so only Delhi is doubted.
    void doubtfulHops()
    {
        StandInTraceroute tool(
            "echo 'traceroute to x (203.0.113.9), 30 hops max'\n"
            "printf ' 1  203.0.113.1  0.1 ms  0.1 ms\\n 2  203.0.113.2  0.2 ms  0.2 ms\\n'\n"
            "printf ' 3  203.0.113.9  300 ms  300 ms\\n'");
        QVERIFY(tool.isValid());
        window->TraceRoute1->setEnvironment(tool.environment());
        QSignalSpy completed(&window->route(), &RouteModel::traceCompleted);
        window->EditField1->setText(QStringLiteral("x"));
        window->buttons_Action(2);
        QVERIFY(completed.wait(10000));
        source->answer(QStringLiteral("Delhi"), QStringLiteral("28.6"), QStringLiteral("77.2"));
        source->answer(QStringLiteral("Tokyo"), QStringLiteral("35.7"), QStringLiteral("139.7"));
        source->answer(QStringLiteral("Sydney"), QStringLiteral("-33.9"), QStringLiteral("151.2"));
        QVERIFY(window->route().isFinished());
        const QString tip = window->ListBox1->topLevelItem(0)->toolTip(0);
        QVERIFY2(
            tip.contains(QStringLiteral("Doubtful place: Delhi and Tokyo are")), qPrintable(tip));
        // Where its time allows it: around Tokyo, whose time is the shortest of the others.
        QVERIFY2(tip.contains(QStringLiteral("Its time allows it within 30 km of hop 2")),
            qPrintable(tip));
        for (const int clean : { 1, 2 }) {
            QVERIFY(!window->ListBox1->topLevelItem(clean)->toolTip(0).contains(
                QStringLiteral("Doubtful")));
        }

        QVERIFY(!window->ringsDoubtful());
        const auto redNear = [this](double latitude, double longitude) {
            const QImage shown
                = window->Canvas1->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QPoint at(int(longitude * 2) % 720, int((90 - latitude) * 2));
            int red = 0;
            for (int y = at.y() - 8; y <= at.y() + 8; ++y)
                for (int x = at.x() - 8; x <= at.x() + 8; ++x) {
                    const QRgb pixel = shown.pixel(qBound(0, x, 529), qBound(0, y, 359));
                    red += qRed(pixel) > 200 && qGreen(pixel) < 120 && qBlue(pixel) < 120;
                }
            return red;
        };
        QCOMPARE(redNear(28.6, 77.2), 0);
        window->setRingDoubtful(true);
        QVERIFY(redNear(28.6, 77.2) > 5);
        QCOMPARE(redNear(35.7, 139.7), 0);
        QCOMPARE(redNear(-33.9, 151.2), 0);
        window->saveLayout();
        Window1 next;
        QVERIFY(next.ringsDoubtful());
    }

    // Size, splitter, style, pan and shown columns come back at the next start, from a file
    // of their own; the preferences file is not written.
    void layoutRemembered()
    {
        window->resize(900, 600);
        // Only the first size is compared later, as the second depends on what the splitter has
        // left.
        window->WindowSplitter1->setSizes({ 300, 586 });
        // Style 6 and pan 42 differ from the defaults, both 0, so a window that restored nothing
        // would fail.
        window->PopupMenu1->setCurrentIndex(6);
        window->ScrollBar2->setValue(42);
        // One column is switched on and another off, so both directions have to be restored;
        // column 4 is left alone and must stay shown.
        window->ListBox1->setColumnShown(HopListExtras::LossColumn, true);
        window->ListBox1->setColumnShown(3, false);
        // A resize may take effect only after events are handled, and the layout must not be saved
        // with the old size.
        QTRY_COMPARE(window->size(), QSize(900, 600));
        window->saveLayout();
        QVERIFY(QFile::exists(Places::windowLayoutFile()));
        QVERIFY(!QFile::exists(Places::preferencesFolder() + QStringLiteral("/Hopscope Prefs")));

        Window1 next;
        QCOMPARE(next.size(), QSize(900, 600));
        QCOMPARE(next.WindowSplitter1->sizes().first(), 300);
        QCOMPARE(next.PopupMenu1->currentIndex(), 6);
        QCOMPARE(next.ScrollBar2->value(), 42);
        QVERIFY(next.ListBox1->isColumnShown(HopListExtras::LossColumn));
        QVERIFY(!next.ListBox1->isColumnShown(3));
        QVERIFY(next.ListBox1->isColumnShown(4));
    }

    // A damaged layout file leaves the default layout.
    void damagedLayoutFileIsIgnored()
    {
        // Nothing has been saved in this home yet, so the folder may have to be made before the
        // file can be opened.
        QVERIFY(QDir().mkpath(QFileInfo(Places::windowLayoutFile()).absolutePath()));
        QFile file(Places::windowLayoutFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each entry is wrong in its own way: bytes that are no saved geometry, a style beyond the
        // list, a pan that is no number, and a column list that is empty and would hide even the
        // addresses.
        file.write("[window]\ngeometry=@ByteArray(\\x1\\x2garbage)\n[map]\nstyle=99\npan=x\n"
                   "[list]\nshownColumns=\n");
        // Closing writes out the buffered text; the window made next reads the file while it is
        // constructed.
        file.close();
        Window1 next;
        QCOMPARE(next.centralWidget()->size(), QSize(780, 510));
        QCOMPARE(next.PopupMenu1->currentIndex(), 0);
        QCOMPARE(next.ScrollBar2->value(), 0);
        QVERIFY(next.ListBox1->isColumnShown(0));
        QVERIFY(!next.ListBox1->isColumnShown(2));
    }
};

// Creates the application object before the tests run, which the widgets and the clipboard need.
// The moc file is included below because the class with Q_OBJECT is declared in a source file and
// not in a header.
QTEST_MAIN(TestWindow1Extras)
#include "tst_window1_extras.moc"
