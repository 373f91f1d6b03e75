#include "ScriptedGeoSource.h"
#include "StandInMtrPacket.h"
#include "core/trace/RouteBranches.h"
#include "core/trace/RouteModel.h"

#include <QSignalSpy>
#include <QTest>

namespace {

constexpr quint16 kFirstPort = 21000;
const QString kDestination = QStringLiteral("198.51.100.100");

// A diamond as a stand-in mtr-packet: a private router, then one that balances by the local
// port. Even flows take one router to the destination at TTL 4, odd ones two to it at TTL 5.
const QByteArray kDiamond = R"sh(
    flow=$((lport - 21000))
    if [ $((flow % 2)) -eq 0 ]; then branch="203.0.113.6"; else branch="203.0.113.14 203.0.113.18"; fi
    set -- 192.168.1.1 203.0.113.2 $branch
    if [ "$ttl" -gt $# ]; then
        echo "$token reply $family $dest round-trip-time $((ttl * 1000))"
    else
        shift $((ttl - 1))
        extra=
        [ "$1" = 203.0.113.2 ] && extra=" mpls 24000,0,1,1"
        echo "$token ttl-expired ip-4 $1 round-trip-time $((ttl * 1000))$extra"
    fi)sh";

QStringList pathAddresses(const RoutePath& path)
{
    QStringList addresses;
    for (const PathHop& hop : path.hops)
        addresses.append(hop.address());
    return addresses;
}

FlowTracerOptions fourFlows()
{
    FlowTracerOptions options;
    options.flows = 4;
    options.firstLocalPort = kFirstPort;
    return options;
}

} // namespace

// The route model fed by the probe engine: every flow a path, hops by number with the first
// flow's probes and the others' addresses as alternatives.
class TestRoutePaths : public QObject {
    Q_OBJECT

private slots:
    void everyFlowIsAPath()
    {
        StandInMtrPacket standIn(kDiamond);
        QVERIFY(standIn.isValid());
        RouteModel route;
        auto* source = new ScriptedGeoSource(ScriptedGeoSource::Answers::AtOnce);
        route.setSource(source);
        route.flowTracer()->setEnvironment(standIn.environment());
        QSignalSpy finished(&route, &RouteModel::finished);
        QSignalSpy listed(&route, &RouteModel::hopListed);
        route.startFlows(kDestination, fourFlows());
        QVERIFY(finished.wait(15000));

        QCOMPARE(route.engine(), RouteModel::Engine::MtrPacket);
        QCOMPARE(route.exitStatus(), 0);
        QVERIFY(route.reached());
        QCOMPARE(route.resolvedAddress(), kDestination);
        const QStringList shortWay = { "192.168.1.1", "203.0.113.2", "203.0.113.6", kDestination };
        const QStringList longWay
            = { "192.168.1.1", "203.0.113.2", "203.0.113.14", "203.0.113.18", kDestination };
        // Replies of TTLs past a flow's destination were sent too; they are no part of it.
        const QList<RoutePath>& paths = route.paths();
        QCOMPARE(paths.size(), 4);
        for (int flow = 0; flow < 4; ++flow) {
            const RoutePath& path = paths.at(flow);
            QCOMPARE(pathAddresses(path), flow % 2 == 0 ? shortWay : longWay);
            QVERIFY(path.reached);
            QCOMPARE(path.sourcePort, kFirstPort + flow);
            QCOMPARE(path.destinationPort, quint16(32434));
            for (const PathHop& hop : path.hops)
                QCOMPARE(hop.probes.size(), 2);
        }
        QCOMPARE(
            paths.at(1).hops.at(1).probes.at(1).mpls, (QList<MplsLabel> { { 24000, 0, true, 1 } }));

        // The hops read as the first flow's trace, the other branch beside them.
        const QList<Hop>& hops = route.hops();
        QCOMPARE(hops.size(), 5);
        const QList<QList<HopAlternative>> alternatives
            = { {}, {}, { { "203.0.113.14", { 1, 3 } } }, { { "203.0.113.18", { 1, 3 } } },
                  { { kDestination, { 1, 3 } } } };
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(hops.at(i).number, i + 1);
            QCOMPARE(hops.at(i).firstAnsweringAddress(), i < 4 ? shortWay.at(i) : QString());
            QCOMPARE(hops.at(i).alternatives.size(), alternatives.at(i).size());
            for (qsizetype k = 0; k < alternatives.at(i).size(); ++k) {
                QCOMPARE(hops.at(i).alternatives.at(k).address, alternatives.at(i).at(k).address);
                QCOMPARE(hops.at(i).alternatives.at(k).flows, alternatives.at(i).at(k).flows);
                // Both probes of each of the flows there answered.
                QCOMPARE(hops.at(i).alternatives.at(k).statistics.sent(), 4);
                QCOMPARE(hops.at(i).alternatives.at(k).statistics.answered(), 4);
            }
        }
        QCOMPARE(hops.at(1).probes.at(0).mpls.size(), 1);
        QCOMPARE(hops.at(2).statistics.sent(), 2);
        // The hop list's rule on the first flow: no private address, no hop without answer.
        QCOMPARE(listed.count(), 3);
        // The other branch's public addresses follow, once each.
        QCOMPARE(source->queued,
            (QStringList {
                "203.0.113.2", "203.0.113.6", kDestination, "203.0.113.14", "203.0.113.18" }));
        QCOMPARE(route.listedHop(kDestination), 3);
        QCOMPARE(route.locatedCount(), 3);
    }

    // The other paths' addresses are located after the listed hops, and the trace finishes
    // only once they are answered; where the map then draws the other branch.
    void otherPathsAreLocatedBeforeTheFinish()
    {
        StandInMtrPacket standIn(kDiamond);
        QVERIFY(standIn.isValid());
        RouteModel route;
        auto* source = new ScriptedGeoSource;
        route.setSource(source);
        route.flowTracer()->setEnvironment(standIn.environment());
        QSignalSpy completed(&route, &RouteModel::traceCompleted);
        QSignalSpy finished(&route, &RouteModel::finished);
        QSignalSpy located(&route, &RouteModel::hopLocated);
        route.startFlows(kDestination, fourFlows());
        QVERIFY(completed.wait(15000));
        QCOMPARE(source->queued,
            (QStringList {
                "203.0.113.2", "203.0.113.6", kDestination, "203.0.113.14", "203.0.113.18" }));

        source->answer(QStringLiteral("Split"), QStringLiteral("40"), QStringLiteral("20"));
        source->answer(QStringLiteral("Short"), QStringLiteral("20"), QStringLiteral("60"));
        source->answer(QStringLiteral("Joined"), QStringLiteral("40"), QStringLiteral("100"));
        QCOMPARE(located.count(), 3);
        QVERIFY(!route.isFinished());
        QCOMPARE(finished.count(), 0);
        source->answer(QStringLiteral("Long"), QStringLiteral("55"), QStringLiteral("50"));
        QVERIFY(!route.isFinished());
        QCOMPARE(finished.count(), 0);
        source->giveUp();
        QVERIFY(route.isFinished());
        QCOMPARE(finished.count(), 1);

        // They fill no row of the list.
        QCOMPARE(located.count(), 3);
        QCOMPARE(route.locatedCount(), 3);
        QCOMPARE(route.unansweredLookups(), 1);
        QCOMPARE(route.listedHop(QStringLiteral("203.0.113.14")), -1);
        const std::optional<GeoLocation> longWay
            = route.laterAddressLocation(QStringLiteral("203.0.113.14"));
        QVERIFY(longWay);
        QCOMPARE(longWay->city, QStringLiteral("Long"));
        QVERIFY(!route.laterAddressLocation(QStringLiteral("203.0.113.18")));
        QCOMPARE(RouteBranches::fromRoute(route),
            (QList<MapOverlays::Branch> { { { { 40, 20 }, { 55, 50 }, { 40, 100 } } } }));
    }

    // An error reply ends the trace: its message is kept, and so is what came before it.
    void errorEndsTheTraceKeepingItsHops()
    {
        StandInMtrPacket standIn(R"sh(
            if [ "$ttl" -eq 1 ]; then
                echo "$token ttl-expired ip-4 203.0.113.1 round-trip-time 1000"
            else
                echo "$token unexpected-error reason out-of-cheese"
            fi)sh");
        QVERIFY(standIn.isValid());
        RouteModel route;
        route.flowTracer()->setEnvironment(standIn.environment());
        QSignalSpy finished(&route, &RouteModel::finished);
        route.startFlows(kDestination, fourFlows());
        QVERIFY(finished.wait(15000));
        QCOMPARE(route.exitStatus(), 1);
        QVERIFY(!route.reached());
        QCOMPARE(route.messages().size(), 1);
        QVERIFY2(route.messages().first().contains(QStringLiteral("unexpected-error")),
            qPrintable(route.messages().first()));
        QVERIFY(!route.hops().isEmpty());
        QCOMPARE(route.hops().first().firstAnsweringAddress(), QStringLiteral("203.0.113.1"));
        QVERIFY(route.hops().first().listed);
        QCOMPARE(route.paths().size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestRoutePaths)
#include "tst_routepaths.moc"
