#include "ScriptedGeoSource.h"
#include "StandInMtrPacket.h"
#include "StandInTraceroute.h"
#include "core/trace/HopStatistics.h"
#include "core/trace/RouteModel.h"
#include "core/trace/RouteWatch.h"
#include "core/trace/TraceRoute.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

using Times = QList<double>; // a negative time is a lost probe

// Turns the tables' notation into what HopStatistics::add() takes: 5 stays a time, -1 becomes an
// empty optional, a probe sent but not answered. Zero counts as an answer.
std::optional<double> time(double t)
{
    return t < 0 ? std::nullopt : std::optional<double>(t);
}

} // namespace

class TestRouteWatch : public QObject {
    Q_OBJECT

private slots:
    void statistics_data()
    {
        QTest::addColumn<Times>("times");
        QTest::addColumn<int>("answered");
        QTest::addColumn<double>("loss");
        QTest::addColumn<double>("average");
        QTest::addColumn<double>("best");
        QTest::addColumn<double>("worst");
        QTest::addColumn<double>("jitter"); // -1: none

        QTest::newRow("constant") << Times { 5, 5, 5, 5 } << 4 << 0.0 << 5.0 << 5.0 << 5.0 << 0.0;
        // Each step between neighbouring times is 2, hence a jitter of 2, although no time is
        // further than 1 from the average.
        QTest::newRow("alternating")
            << Times { 1, 3, 1, 3 } << 4 << 0.0 << 2.0 << 1.0 << 3.0 << 2.0;
        // The average is taken over the answers alone, (2 + 4) / 2 = 3, and the jitter is the step
        // from 2 to 4 across the lost probe.
        QTest::newRow("every other lost")
            << Times { 2, -1, 4, -1 } << 2 << 50.0 << 3.0 << 2.0 << 4.0 << 2.0;
        // One answer is enough for average, best and worst, but jitter needs two.
        QTest::newRow("first lost") << Times { -1, 7 } << 1 << 50.0 << 7.0 << 7.0 << 7.0 << -1.0;
        QTest::newRow("all lost") << Times { -1, -1, -1 } << 0 << 100.0 << -1.0 << -1.0 << -1.0
                                  << -1.0;
    }

    // The figures against hand-computed series; none where there is nothing to compute.
    void statistics()
    {
        QFETCH(Times, times);
        QFETCH(int, answered);
        QFETCH(double, loss);
        QFETCH(double, average);
        QFETCH(double, best);
        QFETCH(double, worst);
        QFETCH(double, jitter);
        HopStatistics statistics;
        for (const double t : times)
            statistics.add(time(t));
        QCOMPARE(statistics.sent(), int(times.size()));
        QCOMPARE(statistics.answered(), answered);
        // A missing figure becomes -1, the tables' mark for "none"; it can't be mistaken for a
        // real one, as none is negative.
        QCOMPARE(statistics.lossPercent().value_or(-1), loss);
        QCOMPARE(statistics.average().value_or(-1), average);
        QCOMPARE(statistics.best().value_or(-1), best);
        QCOMPARE(statistics.worst().value_or(-1), worst);
        QCOMPARE(statistics.jitter().value_or(-1), jitter);
    }

    // However long a watch runs, a hop keeps only the last hundred times.
    void historyIsBounded()
    {
        HopStatistics statistics;
        // The times rise by one, so each value tells its position: of 0 to 9999 the last hundred
        // begin at 9900. The best, 0, has long left that list, so it can't be computed from the
        // recent times.
        for (int i = 0; i < 10000; ++i)
            statistics.add(double(i));
        QCOMPARE(statistics.recent().size(), HopStatistics::kRecentTimes);
        QCOMPARE(statistics.recent().constFirst(), 9900.0);
        QCOMPARE(statistics.best().value_or(-1), 0.0);
        QCOMPARE(statistics.worst().value_or(-1), 9999.0);
    }

    // Later cycles merge into the hops of the first by number and list nothing new; a new
    // address is kept in order and looked up once; a hop number only later cycles have is
    // recorded unlisted.
    void cyclesMerge()
    {
        // Each cycle's tool is stopped at once; the test feeds what it would print.
        StandInTraceroute tool("sleep 10");
        QVERIFY(tool.isValid());
        RouteModel route;
        auto* source = new ScriptedGeoSource(ScriptedGeoSource::Answers::NextTurn);
        route.setSource(source);
        TraceRoute& tracer = *route.tracer();
        tracer.setEnvironment(tool.environment());
        QSignalSpy listed(&route, &RouteModel::hopListed);
        route.start(QStringLiteral("x"));
        tracer.Close();
        // The first cycle sets the baseline: three hops, all listed, with one lost probe at hop 2.
        tracer.feed("traceroute to x (203.0.113.9), 30 hops max\r\n"
                    " 1  203.0.113.1  1 ms  3 ms\r\n"
                    " 2  203.0.113.2  2 ms *\r\n"
                    " 3  203.0.113.9  9 ms  9 ms\r\n");
        QCOMPARE(listed.count(), 3);
        // The second cycle has another router answer at hop 2. In the third, hop 2 is silent, a
        // new router appears at hop 3 and the destination moves to hop 4.
        for (int cycle = 2; cycle <= 3; ++cycle) {
            route.startCycle();
            route.tracer()->Close();
            tracer.feed(cycle == 2 ? QByteArray(" 1  203.0.113.1  1 ms  3 ms\r\n"
                                                " 2  198.51.100.2  2 ms  *\r\n"
                                                " 3  203.0.113.9  9 ms  9 ms\r\n")
                                   : QByteArray(" 1  203.0.113.1  1 ms  3 ms\r\n"
                                                " 2  * *\r\n"
                                                " 3  203.0.113.8  5 ms  5 ms\r\n"
                                                " 4  203.0.113.9  9 ms  9 ms\r\n"));
        }
        QCOMPARE(listed.count(), 3);
        QCOMPARE(route.hops().size(), 4);
        const Hop& first = route.hops().at(0);
        // Two probes in each of three cycles make six. Their times run 1, 3, 1, 3, 1, 3, so the
        // jitter stays 2 across the cycle boundaries too.
        QCOMPARE(first.statistics.sent(), 6);
        QCOMPARE(first.statistics.jitter().value_or(-1), 2.0);
        const Hop& second = route.hops().at(1);
        QCOMPARE(second.addresses, (QStringList { "203.0.113.2", "198.51.100.2" }));
        QCOMPARE(second.statistics.sent(), 6);
        // One answer in each of the first two cycles and none in the third. The probes, unlike the
        // statistics, are those of the latest cycle only: two, the first of them unanswered.
        QCOMPARE(second.statistics.answered(), 2);
        QCOMPARE(second.probes.size(), 2);
        QVERIFY(!second.probes.at(0).answered());
        QCOMPARE(route.hops().at(3).number, 4);
        QVERIFY(!route.hops().at(3).listed);
        // The scripted source answers in a later turn of the event loop, so the location has to be
        // waited for.
        QTRY_VERIFY(route.laterAddressLocation(QStringLiteral("198.51.100.2")).has_value());
        QCOMPARE(route.laterAddressLocation(QStringLiteral("198.51.100.2"))->city,
            QStringLiteral("City of 198.51.100.2"));
        QCOMPARE(source->queued.count(QStringLiteral("198.51.100.2")), 1);
        QCOMPARE(source->queued.count(QStringLiteral("203.0.113.8")), 1);
        // Three addresses come from the first cycle and two from the later ones. The destination
        // turning up again at hop 4 causes no further lookup.
        QCOMPARE(source->queued.size(), 5);
    }

    // A watch of a given number of cycles runs the tool that often, one at a time, and ends
    // once; the last cycle tells whether the destination answered.
    void watchRunsItsCycles()
    {
        StandInTraceroute tool(
            "echo 'traceroute to x (203.0.113.9), 30 hops max'\n"
            "printf ' 1  203.0.113.1  1 ms  1 ms\\n 2  203.0.113.9  2 ms  2 ms\\n'");
        QVERIFY(tool.isValid());
        RouteModel route;
        route.tracer()->setEnvironment(tool.environment());
        RouteWatch watch(route);
        QSignalSpy completed(&route, &RouteModel::traceCompleted);
        QSignalSpy finished(&watch, &RouteWatch::finished);
        QSignalSpy fellBack(&watch, &RouteWatch::fellBack);
        watch.start(QStringLiteral("x"), 3, 50);
        QVERIFY(finished.wait(15000));
        // No mtr-packet on the stand-in's PATH: whole traces, and one word about it.
        QVERIFY(!watch.isPaced());
        QCOMPARE(fellBack.count(), 1);
        QCOMPARE(completed.count(), 3);
        QCOMPARE(route.cycle(), 3);
        QVERIFY(route.reached());
        QCOMPARE(route.hops().size(), 2);
        QCOMPARE(route.hops().at(1).statistics.sent(), 6);
        QTest::qWait(200);
        QCOMPARE(completed.count(), 3);
        QVERIFY(!watch.isWatching());
    }

    // On the probe engine, each path keeps its own loss and times by flow and TTL; the hops
    // take the first flow's, and an address another flow saw is an alternative.
    void pacedWatchMergesByFlowAndTtl()
    {
        // Flow 0 goes through 10.0.0.2, flow 1 through 10.0.1.2, which answers every other
        // probe.
        StandInMtrPacket standIn(R"sh(
            case $ttl in
            1) echo "$token ttl-expired ip-4 10.0.0.1 round-trip-time 1000" ;;
            2) if [ "$lport" = 21000 ]; then
                   echo "$token ttl-expired ip-4 10.0.0.2 round-trip-time 2000"
               else
                   other=$((${other:-0} + 1))
                   if [ $((other % 2)) = 1 ]; then
                       echo "$token ttl-expired ip-4 10.0.1.2 round-trip-time 2500"
                   fi
               fi ;;
            *) echo "$token reply $family $dest round-trip-time 3000" ;;
            esac)sh");
        QVERIFY(standIn.isValid());
        RouteModel route;
        route.flowTracer()->setEnvironment(standIn.environment());
        RouteWatch watch(route);
        FlowTracerOptions options;
        options.flows = 2;
        options.firstLocalPort = 21000;
        watch.setProbeOptions(options);
        QSignalSpy finished(&watch, &RouteWatch::finished);
        QSignalSpy ended(&route, &RouteModel::cycleEnded);
        QSignalSpy completed(&route, &RouteModel::traceCompleted);
        watch.start(QStringLiteral("198.51.100.2"), 4, 50);
        QVERIFY(finished.wait(15000));
        QVERIFY(watch.isPaced());
        QCOMPARE(ended.count(), 4);
        QCOMPARE(ended.last().at(0).toInt(), 4);
        QCOMPARE(completed.count(), 1);
        QCOMPARE(route.cycle(), 4);
        QVERIFY(route.reached());
        QCOMPARE(route.exitStatus(), 0);

        QCOMPARE(route.paths().size(), 2);
        for (const RoutePath& path : route.paths()) {
            QCOMPARE(path.hops.size(), 3);
            QVERIFY(path.reached);
        }
        const HopStatistics& steady = route.paths().at(0).hops.at(1).statistics;
        QCOMPARE(steady.sent(), 4);
        QCOMPARE(steady.answered(), 4);
        const HopStatistics& lossy = route.paths().at(1).hops.at(1).statistics;
        QCOMPARE(lossy.sent(), 4);
        QCOMPARE(lossy.answered(), 2);
        QCOMPARE(lossy.average().value_or(0), 2.5);

        QCOMPARE(route.hops().size(), 3);
        const Hop& second = route.hops().at(1);
        QCOMPARE(second.statistics.sent(), 4);
        QCOMPARE(second.statistics.answered(), 4);
        QCOMPARE(second.addresses, QStringList { QStringLiteral("10.0.0.2") });
        QCOMPARE(second.alternatives.size(), 1);
        const HopAlternative& branch = second.alternatives.first();
        QCOMPARE(branch.address, QStringLiteral("10.0.1.2"));
        QCOMPARE(branch.flows, QList<int> { 1 });
        // The branch's own loss: its flow lost every other probe there.
        QCOMPARE(branch.statistics.sent(), 4);
        QCOMPARE(branch.statistics.lossPercent().value_or(0), 50.0);
        QCOMPARE(second.lastCycle, 4);
    }

    // A watch that the probe engine ends with a failure keeps every answer it gave: those of
    // the cycle under way count in the hops and paths, though that cycle does not.
    void failedWatchCountsTheCycleUnderWay()
    {
        // The third cycle's first hop answers, and then the engine ends. Round trips this long
        // give nothing up before it does.
        StandInMtrPacket standIn(R"sh(
            if [ "$ttl" -gt 1 ]; then
                echo "$token reply $family $dest round-trip-time 900000"
            else
                first=$((${first:-0} + 1))
                echo "$token ttl-expired ip-4 203.0.113.1 round-trip-time 800000"
                if [ $first -ge 3 ]; then exit 1; fi
            fi)sh");
        QVERIFY(standIn.isValid());
        RouteModel route;
        route.flowTracer()->setEnvironment(standIn.environment());
        RouteWatch watch(route);
        QSignalSpy results(route.flowTracer(), &FlowTracer::probeResult);
        QSignalSpy completed(&route, &RouteModel::traceCompleted);
        watch.start(QStringLiteral("203.0.113.9"), 0, 100);
        QVERIFY(completed.wait(15000));
        QCOMPARE(route.exitStatus(), 1);
        QVERIFY(route.messages().join(QLatin1Char(' ')).contains(QStringLiteral("ended")));
        QCOMPARE(route.cycle(), 2);
        QCOMPARE(results.count(), 5);
        QCOMPARE(results.last().at(0).value<FlowProbeResult>().cycle, 3);
        QCOMPARE(route.hops().size(), 2);
        const HopStatistics& first = route.hops().at(0).statistics;
        QCOMPARE(first.sent(), 3);
        QCOMPARE(first.answered(), 3);
        QCOMPARE(route.paths().at(0).hops.at(0).statistics.sent(), 3);
        QCOMPARE(route.hops().at(1).statistics.sent(), 2);
    }
};

QTEST_GUILESS_MAIN(TestRouteWatch)
#include "tst_routewatch.moc"
