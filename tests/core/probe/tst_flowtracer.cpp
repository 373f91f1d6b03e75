#include "StandInMtrPacket.h"
#include "core/probe/FlowTracer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>

namespace {

// Routers 10.0.0.TTL up to TTL 2, the destination from TTL 3 on.
const QByteArray kThreeHops = R"sh(
    if [ "$ttl" -lt 3 ]; then
        echo "$token ttl-expired ip-4 10.0.0.$ttl round-trip-time $((ttl * 1000))"
    else
        echo "$token reply $family $dest round-trip-time 3000"
    fi)sh";

// Signal 0 delivers nothing and just asks whether the process exists. ESRCH alone counts as gone,
// since EPERM would mean a living process of another user. A zombie still exists for kill(), so
// true also means that the process was reaped. A pid of 0 or less gives false, because kill()
// would take it for a process group.
bool processGone(qint64 pid)
{
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// One trace: what it reported and how it ended.
struct Run {
    QList<FlowProbeResult> results;
    QMap<int, std::pair<int, bool>> stopped;
    QList<int> cycleEnds;
    bool finished = false;
    // Empty while nothing has failed; trace() also puts its own message here when it gives up.
    QString failure;
    qint64 elapsedMs = 0;

    // Keeps the order of arrival, and gives an empty list for a TTL that reported nothing.
    QList<FlowProbeResult> of(int flow, int ttl) const
    {
        QList<FlowProbeResult> found;
        for (const FlowProbeResult& result : results) {
            if (result.flow == flow && result.ttl == ttl)
                found.append(result);
        }
        return found;
    }
};

Run trace(const StandInMtrPacket& standIn, FlowTracerOptions options,
    const QString& destination = QStringLiteral("198.51.100.2"), int waitMs = 15000)
{
    Run run;
    FlowTracer tracer;
    tracer.setEnvironment(standIn.environment());
    if (options.firstLocalPort == 0)
        options.firstLocalPort = 21000;
    tracer.setOptions(options);
    QObject::connect(&tracer, &FlowTracer::probeResult, &tracer,
        [&](const FlowProbeResult& result) { run.results.append(result); });
    QObject::connect(
        &tracer, &FlowTracer::flowStopped, &tracer, [&](int flow, int ttl, bool reached) {
            run.stopped.insert(flow, { ttl, reached });
        });
    QObject::connect(
        &tracer, &FlowTracer::cycleEnded, &tracer, [&](int cycle) { run.cycleEnds.append(cycle); });
    QObject::connect(&tracer, &FlowTracer::finished, &tracer, [&] { run.finished = true; });
    QObject::connect(
        &tracer, &FlowTracer::failed, &tracer, [&](const QString& why) { run.failure = why; });
    QElapsedTimer clock;
    clock.start();
    tracer.start(destination);
    QDeadlineTimer deadline(waitMs);
    while (!run.finished && run.failure.isEmpty() && !deadline.hasExpired())
        QTest::qWait(5);
    run.elapsedMs = clock.elapsed();
    if (!run.finished && run.failure.isEmpty())
        run.failure = QStringLiteral("(the test gave up waiting)");
    return run;
}

} // namespace

// The flow tracer against stand-in mtr-packet scripts that answer as a test says.
class TestFlowTracer : public QObject {
    Q_OBJECT

private slots:
    void everyFlowKeepsItsPorts()
    {
        // The destination answers only once the last flow's probe of TTL 5 is in: what the
        // tracer sends does not wait for an answer.
        StandInMtrPacket standIn(R"sh(
            if [ "$ttl" -eq 5 ] && [ "$lport" -eq 21002 ]; then
                touch "$log.ttl5"
            fi
            if [ "$ttl" -eq 3 ]; then
                (while [ ! -e "$log.ttl5" ]; do sleep 0.01; done
                 echo "$token reply $family $dest round-trip-time 3000") &
            elif [ "$ttl" -lt 3 ]; then
                echo "$token ttl-expired ip-4 10.0.0.$ttl round-trip-time $((ttl * 1000))"
            fi)sh");
        QVERIFY(standIn.isValid());
        FlowTracerOptions options;
        options.flows = 3;
        const Run run = trace(standIn, options);
        QVERIFY2(run.finished, qPrintable(run.failure));
        QTRY_VERIFY(processGone(standIn.processId()));

        for (int flow = 0; flow < 3; ++flow) {
            QCOMPARE(run.stopped.value(flow), std::make_pair(3, true));
            for (int ttl = 1; ttl <= 3; ++ttl) {
                const QList<FlowProbeResult> found = run.of(flow, ttl);
                QCOMPARE(found.size(), 2);
                for (const FlowProbeResult& result : found) {
                    QVERIFY(result.answered);
                    QCOMPARE(result.destination, ttl == 3);
                    QCOMPARE(result.address.toString(),
                        ttl == 3 ? QStringLiteral("198.51.100.2")
                                 : QStringLiteral("10.0.0.%1").arg(ttl));
                    QCOMPARE(result.rttMs, ttl * 1.0);
                }
            }
        }
        QCOMPARE(run.results.size(), 3 * 3 * 2);

        // Each flow from its own local port, all to one destination port.
        static const QRegularExpression probe(QStringLiteral(
            R"(^\d+ send-probe ip-4 198\.51\.100\.2 ttl (\d+) protocol udp port 32434 )"
            R"(local-port (\d+) timeout 5$)"));
        QMap<int, QSet<int>> ttlsOfPort;
        for (const QByteArray& line : standIn.commands()) {
            const QRegularExpressionMatch match = probe.match(QString::fromLatin1(line));
            QVERIFY2(match.hasMatch(), line.constData());
            ttlsOfPort[match.captured(2).toInt()].insert(match.captured(1).toInt());
        }
        QCOMPARE(ttlsOfPort.keys(), (QList<int> { 21000, 21001, 21002 }));
        for (const QSet<int>& ttls : ttlsOfPort)
            QVERIFY(ttls.contains(QSet<int> { 1, 2, 3, 4, 5 }));
    }

    void nameResolvedFirst()
    {
        StandInMtrPacket standIn(kThreeHops);
        FlowTracerOptions options;
        options.flows = 1;
        const Run run = trace(standIn, options, QStringLiteral("localhost"));
        QVERIFY2(run.finished, qPrintable(run.failure));
        // If nothing was sent, value(0) gives an empty line and the next check fails, where at(0)
        // would read past the list.
        const QByteArray first = standIn.commands().value(0);
        // The name may resolve to either family, but the command must carry an address and never
        // the name itself.
        QVERIFY2(first.contains(" ip-4 127.0.0.1 ") || first.contains(" ip-6 ::1 "), first);
        QVERIFY(run.of(0, 3).value(0).address.isLoopback());
    }

    // Nothing beyond TTL 1 answers: each silent probe waits its own timeout, and the flow ends
    // after the run of silent TTLs.
    void silentRunEndsTheFlow()
    {
        StandInMtrPacket standIn(R"sh(
            if [ "$ttl" -eq 1 ]; then
                echo "$token ttl-expired ip-4 10.0.0.1 round-trip-time 500"
            else
                (sleep 1; echo "$token no-reply") &
            fi)sh");
        FlowTracerOptions options;
        options.flows = 2;
        options.silentRun = 3;
        options.probeTimeoutMs = 400;
        const Run run = trace(standIn, options);
        QVERIFY2(run.finished, qPrintable(run.failure));
        // At least one timeout of 400 ms has to pass. The six silent probes of a flow, waited for
        // one after another, would take 2400 ms and miss the upper limit.
        QVERIFY2(run.elapsedMs >= 400 && run.elapsedMs < 1500,
            qPrintable(QString::number(run.elapsedMs)));
        for (int flow = 0; flow < 2; ++flow) {
            // TTL 1 answers and 2, 3 and 4 are silent, which makes the run of three: the flow
            // stops at 4 without having reached the destination.
            QCOMPARE(run.stopped.value(flow), std::make_pair(4, false));
            QVERIFY(run.of(flow, 1).value(0).answered);
            for (int ttl = 2; ttl <= 4; ++ttl) {
                QCOMPARE(run.of(flow, ttl).size(), 2);
                QVERIFY(!run.of(flow, ttl).at(0).answered);
                QVERIFY(!run.of(flow, ttl).at(1).answered);
            }
        }
        QTRY_VERIFY(processGone(standIn.processId()));
    }

    // A silent router under an answering one is given up at 1.25 times the longest round trip,
    // long before its own timeout.
    void silentHopGivenUpByTheFarthestRoundTrip()
    {
        StandInMtrPacket standIn(R"sh(
            case $ttl in
            1) echo "$token ttl-expired ip-4 10.0.0.1 round-trip-time 1000" ;;
            2) ;;
            *) echo "$token reply $family $dest round-trip-time 40000" ;;
            esac)sh");
        FlowTracerOptions options;
        options.flows = 2;
        const Run run = trace(standIn, options);
        QVERIFY2(run.finished, qPrintable(run.failure));
        // The longest reported round trip is 40000 microseconds, and 1.25 times 40 ms gives the
        // lower limit of 50 ms. The script answers at once, so it is the reported time that counts
        // here, not the time the answer really took.
        QVERIFY2(run.elapsedMs >= 50 && run.elapsedMs < 2000,
            qPrintable(QString::number(run.elapsedMs)));
        for (int flow = 0; flow < 2; ++flow) {
            QCOMPARE(run.stopped.value(flow), std::make_pair(3, true));
            QCOMPARE(run.of(flow, 2).size(), 2);
            QVERIFY(!run.of(flow, 2).at(0).answered);
            QVERIFY(run.of(flow, 3).at(0).destination);
        }
    }

    // A watch starts a cycle every interval, whatever the last is still waiting for. Each later
    // cycle probes only as far as the first found the flow to go; cycles end in order.
    void watchCyclesArePaced()
    {
        // The destination (TTL 3) takes 2 s, so the first cycle's silent TTL 2 is waited for
        // 2.5 s, long after the later cycles have gone out and been answered.
        StandInMtrPacket standIn(R"sh(
            case $ttl in
            1) echo "$token ttl-expired ip-4 10.0.0.1 round-trip-time 1000" ;;
            2) ;;
            *) echo "$token reply $family $dest round-trip-time 2000000" ;;
            esac)sh");
        FlowTracerOptions options;
        options.flows = 1;
        options.probesPerTtl = 1;
        options.cycles = 4;
        options.intervalMs = 100;
        const Run run = trace(standIn, options);
        QVERIFY2(run.finished, qPrintable(run.failure));
        QCOMPARE(run.cycleEnds, (QList<int> { 1, 2, 3, 4 }));
        const auto firstGiveUp = std::find_if(run.results.cbegin(), run.results.cend(),
            [](const FlowProbeResult& result) { return !result.answered; });
        QVERIFY(firstGiveUp != run.results.cend());
        QCOMPARE(firstGiveUp->cycle, 1);
        for (int cycle = 1; cycle <= 4; ++cycle) {
            QList<int> ttls;
            for (const FlowProbeResult& result : run.results) {
                if (result.cycle == cycle && result.ttl <= 3)
                    ttls.append(result.ttl);
            }
            std::sort(ttls.begin(), ttls.end());
            QCOMPARE(ttls, (QList<int> { 1, 2, 3 }));
            const auto reached = std::find_if(
                run.results.cbegin(), run.results.cend(), [cycle](const FlowProbeResult& result) {
                    return result.cycle == cycle && result.ttl == 3 && result.destination;
                });
            QVERIFY2(reached < firstGiveUp, qPrintable(QString::number(cycle)));
        }
        const QList<QByteArray> commands = standIn.commands();
        const auto sentWithTtl = [&](int ttl) {
            const QByteArray text = " ttl " + QByteArray::number(ttl) + ' ';
            return std::count_if(commands.cbegin(), commands.cend(),
                [&](const QByteArray& line) { return line.contains(text); });
        };
        QCOMPARE(sentWithTtl(3), 4);
        QCOMPARE(sentWithTtl(4), 1);
    }

    // Until the first cycle has measured the whole route, a later one waits for its far
    // answers as the first does: the destination, 300 ms away, is no loss of cycles 2 and 3,
    // which go out while cycle 1 still waits for it.
    void laterCyclesWaitUntilTheRouteIsMeasured()
    {
        StandInMtrPacket standIn(R"sh(
            if [ "$ttl" -eq 1 ]; then
                echo "$token ttl-expired ip-4 10.0.0.1 round-trip-time 1000"
            else
                (sleep 0.3; echo "$token reply $family $dest round-trip-time 300000") &
            fi)sh");
        FlowTracerOptions options;
        options.flows = 1;
        options.probesPerTtl = 1;
        options.maxHops = 2;
        options.cycles = 3;
        options.intervalMs = 50;
        const Run run = trace(standIn, options);
        QVERIFY2(run.finished, qPrintable(run.failure));
        for (int cycle = 1; cycle <= 3; ++cycle) {
            const auto reached = std::find_if(
                run.results.cbegin(), run.results.cend(), [cycle](const FlowProbeResult& result) {
                    return result.cycle == cycle && result.ttl == 2;
                });
            QVERIFY(reached != run.results.cend());
            QVERIFY2(reached->answered && reached->destination, qPrintable(QString::number(cycle)));
        }
    }

    // However few probes may be out at once, those of the TTLs beyond a silent hop go out with
    // its own, so that it is given up when they answer and never waits for its timeout.
    void aSilentHopNeverHoldsBackTheTtlsBeyond()
    {
        StandInMtrPacket standIn(R"sh(
            case $ttl in
            1) echo "$token ttl-expired ip-4 10.0.0.1 round-trip-time 1000" ;;
            2) ;;
            *) echo "$token reply $family $dest round-trip-time 2000" ;;
            esac)sh");
        FlowTracerOptions options;
        options.flows = 4;
        options.maxHops = 4;
        options.maxInFlight = 4;
        // mtr-packet would hold the silent probes for a minute.
        options.probeTimeoutMs = 60000;
        const Run run = trace(standIn, options);
        QVERIFY2(run.finished, qPrintable(run.failure));
        for (int flow = 0; flow < 4; ++flow)
            QCOMPARE(run.stopped.value(flow), std::make_pair(3, true));
    }

    // Refused probes go out again, fewer at once, and the trace goes on.
    void probesExhaustedSendsFewer()
    {
        // With one flow and two probes a TTL, the fifth and sixth commands are the two of TTL 3.
        // The return keeps the normal answer below from being sent as well.
        StandInMtrPacket standIn("if [ \"$count\" -eq 5 ] || [ \"$count\" -eq 6 ]; then\n"
                                 "    echo \"$token probes-exhausted\"\n"
                                 "    return\n"
                                 "fi\n"
            + kThreeHops);
        FlowTracerOptions options;
        options.flows = 1;
        const Run run = trace(standIn, options);
        QVERIFY2(run.finished, qPrintable(run.failure));
        // A refusal is not a result: each TTL still reports exactly two.
        for (int ttl = 1; ttl <= 3; ++ttl)
            QCOMPARE(run.of(0, ttl).size(), 2);
        const QList<QByteArray> commands = standIn.commands();
        // The refused fifth and sixth (TTL 3) were sent again.
        const auto ttl3 = std::count_if(commands.cbegin(), commands.cend(),
            [](const QByteArray& line) { return line.contains(" ttl 3 "); });
        // Two refused and two sent again make four.
        QCOMPARE(ttl3, 4);
    }

    // atTtl2 is shell code run for each probe of TTL 2 and beyond, and start is code for the
    // beginning of the script. message is a part of the expected failure text. firstHopKept says
    // whether the answer of TTL 1 must have been reported before the failure.
    void faultsEndTheTrace_data()
    {
        QTest::addColumn<QByteArray>("atTtl2");
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("firstHopKept");

        QTest::newRow("no-route") << QByteArray("echo \"$token no-route\"") << QByteArray()
                                  << "There is no route to 198.51.100.2." << true;
        // An address after no-route means that a router said so, and the message then names it and
        // its hop.
        QTest::newRow("no-route from a router")
            << QByteArray("echo \"$token no-route ip-4 10.0.0.2 round-trip-time 900\"")
            << QByteArray() << "There is no route to 198.51.100.2: 10.0.0.2 says so at hop 2."
            << true;
        QTest::newRow("network-down") << QByteArray("echo \"$token network-down\"") << QByteArray()
                                      << "The network is down" << true;
        QTest::newRow("permission-denied") << QByteArray("echo \"$token permission-denied\"")
                                           << QByteArray() << "sudo setcap cap_net_raw+ep " << true;
        QTest::newRow("invalid-argument")
            << QByteArray("echo \"$token invalid-argument reason bad-ttl\"") << QByteArray()
            << "mtr-packet refused a probe to 198.51.100.2 as invalid (bad-ttl)." << true;
        QTest::newRow("unexpected-error")
            << QByteArray("echo \"$token unexpected-error\"") << QByteArray()
            << "mtr-packet answered a probe with \"unexpected-error\"" << true;
        // Unlike in probesExhaustedSendsFewer(), the refusals never end. With nothing in flight no
        // answer can make room for another probe, so the trace has to fail and not try for ever.
        QTest::newRow("probes-exhausted with nothing in flight")
            << QByteArray("echo \"$token probes-exhausted\"") << QByteArray()
            << "refuses every probe" << true;
        // The message must hold both the exit status and what the program wrote to standard error.
        QTest::newRow("dies mid-trace")
            << QByteArray("echo 'mtr-packet: out of cheese' >&2; exit 3") << QByteArray()
            << "mtr-packet ended in the middle of the trace (exit status 3): mtr-packet: out of "
               "cheese"
            << true;
        // $$ is the script's own shell, so the process dies by a signal and has no exit status to
        // report.
        QTest::newRow("killed mid-trace")
            << QByteArray("kill -KILL $$") << QByteArray() << "(killed)" << true;
        // What mtr-packet says when it has no capability to open its raw sockets.
        QTest::newRow("cannot open its sockets")
            << QByteArray()
            << QByteArray("echo \"$0: Failure to open IPv4 sockets: "
                          "Permission denied\" >&2; exit 1")
            << "or by reinstalling the Debian package mtr-tiny." << false;
        // The process lives on but neither reads nor answers, so no reply and no exit can end the
        // trace; the tracer has to notice by time.
        QTest::newRow("ignores its input") << QByteArray() << QByteArray("exec sleep 600")
                                           << "mtr-packet stopped answering" << false;
    }

    void faultsEndTheTrace()
    {
        QFETCH(QByteArray, atTtl2);
        QFETCH(QByteArray, start);
        QFETCH(QString, message);
        QFETCH(bool, firstHopKept);
        // The return comes after the fault, so a probe of TTL 2 or more never also gets the normal
        // answer. With an empty atTtl2 it gets none at all.
        StandInMtrPacket standIn(
            "if [ \"$ttl\" -ge 2 ]; then\n" + atTtl2 + "\n    return\nfi\n" + kThreeHops, start);
        FlowTracerOptions options;
        options.flows = 2;
        options.probeTimeoutMs = 300;
        const Run run = trace(standIn, options);
        QVERIFY(!run.finished);
        // This also catches a trace that hangs: the text trace() sets when it gives up matches
        // none of the rows.
        QVERIFY2(run.failure.contains(message), qPrintable(run.failure));
        if (firstHopKept) {
            for (int flow = 0; flow < 2; ++flow)
                QCOMPARE(run.of(flow, 1).value(0).address.toString(), QStringLiteral("10.0.0.1"));
        }
        // Checked first, because processGone() is false for a pid of 0 and the next line would
        // then wait in vain.
        QVERIFY(standIn.processId() > 0);
        QTRY_VERIFY(processGone(standIn.processId()));
    }

    void missingProgramNamesThePackage()
    {
        QTemporaryDir empty;
        FlowTracer tracer;
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), empty.path());
        tracer.setEnvironment(environment);
        QSignalSpy failed(&tracer, &FlowTracer::failed);
        tracer.start(QStringLiteral("198.51.100.2"));
        // A missing program must not be reported from within start(), but later from the event
        // loop, so a caller is never called back in the middle of its own call.
        QCOMPARE(failed.count(), 0);
        QVERIFY(failed.wait(2000));
        QVERIFY2(failed.at(0).at(0).toString().contains(QStringLiteral("Debian package mtr-tiny")),
            qPrintable(failed.at(0).at(0).toString()));
    }

    // Stopped or destroyed in the middle, the tracer leaves no mtr-packet behind.
    void stopEndsTheProcess()
    {
        // sleep does not read its input, so closing the pipe would not end it: the tracer has to
        // end the process itself.
        StandInMtrPacket standIn("", "exec sleep 600");
        qint64 pid = 0;
        {
            FlowTracer tracer;
            tracer.setEnvironment(standIn.environment());
            tracer.start(QStringLiteral("198.51.100.2"));
            QTRY_VERIFY((pid = standIn.processId()) > 0);
            // exec keeps the pid and changes the name, so the name tells when the shell has become
            // sleep.
            QTRY_COMPARE(ProcessName(pid), QByteArray("sleep"));
        }
        // Not retried: the process must be ended and reaped by the time the destructor returns.
        QVERIFY(processGone(pid));
    }

private:
    // The kernel ends the name with a newline, hence the trimming. A process that is gone gives an
    // empty name, which lets the caller retry.
    static QByteArray ProcessName(qint64 pid)
    {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
    }
};

QTEST_GUILESS_MAIN(TestFlowTracer)
#include "tst_flowtracer.moc"
