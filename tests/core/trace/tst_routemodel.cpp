#include "ScriptedGeoSource.h"
#include "StandInTraceroute.h"
#include "core/trace/RouteModel.h"
#include "core/trace/TraceRoute.h"

#include <QSignalSpy>
#include <QTest>

namespace {

Probe answered(const char* address, double rtt, const char* annotation = "")
{
    return Probe { QString::fromLatin1(address), rtt, QString::fromLatin1(annotation) };
}

// A default Probe stands for the "*" the tool prints when no reply came.
const Probe lost {};

// For a reply with a label stack; labels are listed in the order they are printed, parted by "/"
// in the line.
Probe labelled(const char* address, double rtt, QList<MplsLabel> labels)
{
    Probe probe = answered(address, rtt);
    probe.mpls = std::move(labels);
    return probe;
}

// An answer whose time cannot be one: it has no time.
Probe outOfRange(const char* address)
{
    // The address stays while the time is left empty, so the probe can count as answered without
    // giving a false time.
    Probe probe { QString::fromLatin1(address), std::nullopt, {} };
    probe.timeOutOfRange = true;
    return probe;
}

} // namespace

// Lets a test table carry a list of probes in a column and QFETCH read it back.
Q_DECLARE_METATYPE(QList<Probe>)

class TestRouteModel : public QObject {
    Q_OBJECT

private slots:
    void hopLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("number");
        QTest::addColumn<QList<Probe>>("probes");
        QTest::addColumn<double>("loss");

        // The tool prints an address once and leaves it out while it stays the same, so the second
        // time belongs to the address before it.
        QTest::newRow("two answers")
            << "3  203.0.113.5  12.345 ms  11.002 ms" << 3
            << QList<Probe> { answered("203.0.113.5", 12.345), answered("203.0.113.5", 11.002) }
            << 0.0;
        // The star comes before any address and still takes the first place in the list; one of
        // two probes lost gives 50 percent.
        QTest::newRow("first probe lost")
            << "4  * 203.0.113.8  0.014 ms" << 4
            << QList<Probe> { lost, answered("203.0.113.8", 0.014) } << 50.0;
        QTest::newRow("second probe lost")
            << "4  203.0.113.8  0.014 ms *" << 4
            << QList<Probe> { answered("203.0.113.8", 0.014), lost } << 50.0;
        QTest::newRow("none answered") << "7  * *" << 7 << QList<Probe> { lost, lost } << 100.0;
        QTest::newRow("host unreachable") << "5  198.51.100.1  0.051 ms !H  0.040 ms !H" << 5
                                          << QList<Probe> { answered("198.51.100.1", 0.051, "!H"),
                                                 answered("198.51.100.1", 0.040, "!H") }
                                          << 0.0;
        // A mark belongs to the time just before it, and an address in mid-line takes over for the
        // times that follow.
        QTest::newRow("mixed marks")
            << "6  198.51.100.2  1 ms !X  198.51.100.3  2.5 ms !F-1500" << 6
            << QList<Probe> { answered("198.51.100.2", 1, "!X"),
                   answered("198.51.100.3", 2.5, "!F-1500") }
            << 0.0;
        QTest::newRow("IPv6") << "12  2001:db8::1  0.100 ms  0.090 ms" << 12
                              << QList<Probe> { answered("2001:db8::1", 0.1),
                                     answered("2001:db8::1", 0.09) }
                              << 0.0;
        // traceroute -e puts the label stack after the address, --mtu the MTU after a time.
        const MplsLabel inner { 24000, 0, true, 1 };
        // The second time has no address of its own, so it takes over the labels along with the
        // address. The four numbers fill the label in the order L, E, S, T, with S as a bool.
        QTest::newRow("MPLS label")
            << "2  203.0.113.2 <MPLS:L=24000,E=0,S=1,T=1>  1.1 ms  1.2 ms" << 2
            << QList<Probe> { labelled("203.0.113.2", 1.1, { inner }),
                   labelled("203.0.113.2", 1.2, { inner }) }
            << 0.0;
        QTest::newRow("label stack, then another address")
            << "3  203.0.113.3 <MPLS:L=16,E=5,S=0,T=255/L=24000,E=0,S=1,T=1>  1 ms  "
               "203.0.113.4  2 ms"
            << 3
            << QList<Probe> { labelled("203.0.113.3", 1, { { 16, 5, false, 255 }, inner }),
                   answered("203.0.113.4", 2) }
            << 0.0;
        QTest::newRow("label after a lost probe")
            << "4  * 203.0.113.5 <MPLS:L=7,E=0,S=1,T=2>  4 ms" << 4
            << QList<Probe> { lost, labelled("203.0.113.5", 4, { { 7, 0, true, 2 } }) } << 50.0;
        // Objects in the brackets are parted by ";", and those other than MPLS are passed over.
        QTest::newRow("other extension object")
            << "5  203.0.113.6 <INC:11,22;MPLS:L=9,E=0,S=1,T=1>  5 ms" << 5
            << QList<Probe> { labelled("203.0.113.6", 5, { { 9, 0, true, 1 } }) } << 0.0;
        // The MTU note is kept as the annotation of its own time and is not carried to the next
        // probe.
        QTest::newRow("MTU") << "6  203.0.113.7  6 ms F=1500  6.5 ms" << 6
                             << QList<Probe> { answered("203.0.113.7", 6, "F=1500"),
                                    answered("203.0.113.7", 6.5) }
                             << 0.0;
        // The brackets have to be read as one piece: splitting the line at blanks would break this
        // label in two.
        QTest::newRow("extension with a blank")
            << "7  203.0.113.8 <MPLS:L=1, E=0,S=1,T=1>  7 ms" << 7
            << QList<Probe> { labelled("203.0.113.8", 7, { { 1, 0, true, 1 } }) } << 0.0;
        // Times that cannot be times are no time; the probe still answered.
        QTest::newRow("negative and not-a-number times")
            << "2  203.0.113.5  -5 ms  nan ms" << 2
            << QList<Probe> { outOfRange("203.0.113.5"), outOfRange("203.0.113.5") } << 0.0;
        // 1e308 is a finite double, so a test for infinity alone would let it through.
        QTest::newRow("endless and huge times")
            << "2  203.0.113.5  inf ms  1e308 ms" << 2
            << QList<Probe> { outOfRange("203.0.113.5"), outOfRange("203.0.113.5") } << 0.0;
        // Both ends of the accepted range checked here: 0 ms, and 3600000 ms, which is one hour.
        QTest::newRow("zero and an hour are times")
            << "2  203.0.113.5  0 ms  3600000 ms" << 2
            << QList<Probe> { answered("203.0.113.5", 0), answered("203.0.113.5", 3600000) } << 0.0;
        // The line still counts as a hop, but with no probes there is nothing to take a percentage
        // of, so the loss has no value.
        QTest::newRow("number only") << "9" << 9 << QList<Probe> {} << -1.0;
        // Hop numbers start at 1, so this line gives no hop although the rest of it is well
        // formed.
        QTest::newRow("hop 0") << "0  203.0.113.1  1 ms" << 0 << QList<Probe> {} << -1.0;
        QTest::newRow("negative") << "-2  203.0.113.1  1 ms" << 0 << QList<Probe> {} << -1.0;
        QTest::newRow("heading")
            << "traceroute to example.test (203.0.113.9), 30 hops max, 60 byte packets" << 0
            << QList<Probe> {} << -1.0;
    }

    // number 0 means the line is no hop line; loss -1 means no loss can be given.
    void hopLine()
    {
        QFETCH(QString, line);
        QFETCH(int, number);
        QFETCH(QList<Probe>, probes);
        QFETCH(double, loss);
        const std::optional<Hop> hop = Hop::parse(line);
        QCOMPARE(hop.has_value(), number > 0);
        // The remaining checks read the hop, which the rows with number 0 do not have.
        if (!hop)
            return;
        QCOMPARE(hop->number, number);
        QCOMPARE(hop->probes, probes);
        // A real loss lies between 0 and 100, so -1 cannot be mistaken for one.
        QCOMPARE(hop->lossPercent().value_or(-1.0), loss);
    }

    // Fed as the tool prints it: the heading gives the resolved address, every hop line is
    // kept, the filter lists some, answers find their hop, and the trace knows it got there.
    void traceRecordsEveryHop()
    {
        RouteModel route;
        auto* source = new ScriptedGeoSource;
        route.setSource(source);
        QSignalSpy added(&route, &RouteModel::hopAdded);
        QSignalSpy listed(&route, &RouteModel::hopListed);
        QSignalSpy located(&route, &RouteModel::hopLocated);
        // Lines end in "\r\n", as a terminal delivers them, and the carriage return must not end
        // up in the last field.
        route.tracer()->feed(
            "traceroute to example.test (198.51.100.7), 30 hops max, 60 byte packets\r\n"
            " 1  192.168.1.1  0.5 ms  0.4 ms\r\n"
            " 2  * 203.0.113.5  2 ms\r\n"
            " 3  203.0.113.5  2 ms  2 ms\r\n"
            " 4  * *\r\n"
            " 5  203.0.113.5  3 ms  3 ms\r\n"
            " 6  198.51.100.7  4 ms  4 ms\r\n");
        QCOMPARE(route.resolvedAddress(), QStringLiteral("198.51.100.7"));
        QCOMPARE(added.count(), 6);
        QCOMPARE(route.hops().size(), 6);
        QList<int> listedHops;
        // The signal carries an index into hops, so the expected 1 and 5 are the tool's hops 2 and
        // 6.
        for (const QList<QVariant>& signal : listed)
            listedHops.append(signal.at(0).toInt());
        // Hop 2's first probe was lost (the tool's step names "* 203.0.113.5"); its second
        // answered, so it is listed, and hops 3 and 5 repeat it.
        QCOMPARE(listedHops, (QList<int> { 1, 5 }));
        // Only listed hops are looked up: the private address of hop 1, the silent hop 4 and the
        // repeats in hops 3 and 5 never reach the source.
        QCOMPARE(source->queued, (QStringList { "203.0.113.5", "198.51.100.7" }));
        QCOMPARE(route.hops().at(3).probes, (QList<Probe> { lost, lost }));

        source->answer(
            QStringLiteral("Springfield"), QStringLiteral("44.05"), QStringLiteral("-123.02"));
        QCOMPARE(located.count(), 1);
        QCOMPARE(located.at(0).at(0).toInt(), 1);
        const Hop& hop = route.hops().at(1);
        QCOMPARE(hop.lookup, Hop::Lookup::Answered);
        QCOMPARE(hop.location.city, QStringLiteral("Springfield"));
        QCOMPARE(hop.locationSource, QStringLiteral("Scripted"));
        QCOMPARE(route.listedHop(QStringLiteral("198.51.100.7")), 5);
        // An address that no hop lists gives -1, which callers must check before using the result
        // as an index.
        QCOMPARE(route.listedHop(QStringLiteral("192.0.2.1")), -1);
    }

    // finished waits for the tool and for every lookup, answered or given up.
    void finishedWaitsForEveryLookup()
    {
        StandInTraceroute tool(
            "echo 'traceroute to x (203.0.113.2), 30 hops max, 60 byte packets'\n"
            "printf ' 1  203.0.113.1  1 ms  1 ms\\n 2  203.0.113.2  2 ms !H  2 ms !H\\n'");
        QVERIFY(tool.isValid());
        RouteModel route;
        auto* source = new ScriptedGeoSource;
        route.setSource(source);
        route.tracer()->setEnvironment(tool.environment());
        QSignalSpy completed(&route, &RouteModel::traceCompleted);
        QSignalSpy finished(&route, &RouteModel::finished);
        // The blanks around the name are there to be trimmed, as the check on destination shows.
        route.start(QStringLiteral("  x  "));
        // The tool has ended at this point, but both hops still wait for their lookups, so
        // finished must not have been sent.
        QVERIFY(completed.wait(10000));
        QCOMPARE(route.destination(), QStringLiteral("x"));
        QCOMPARE(route.exitStatus(), 0);
        // The last hop has the address from the heading, and that counts as reached even though
        // its probes carry "!H".
        QVERIFY(route.reached());
        QCOMPARE(finished.count(), 0);
        source->answer(QStringLiteral("First"));
        QCOMPARE(finished.count(), 0);
        // Giving up settles the last open lookup just as an answer would, and finished follows at
        // once, without a turn of the event loop.
        source->giveUp();
        QCOMPARE(finished.count(), 1);
        QVERIFY(route.isFinished());
        QCOMPARE(route.unansweredLookups(), 1);
        QCOMPARE(route.hops().at(1).lookup, Hop::Lookup::Unanswered);
        QCOMPARE(route.locatedCount(), 1);
    }

    // A reply that names another address fills that hop; the hop asked is counted as
    // unanswered and no longer waits.
    void replyAboutAnotherAddress()
    {
        RouteModel route;
        auto* source = new ScriptedGeoSource;
        route.setSource(source);
        route.tracer()->feed(" 1  203.0.113.1  1 ms  1 ms\r\n 2  203.0.113.2  2 ms  2 ms\r\n"
                             " 3  203.0.113.3  3 ms  3 ms\r\n");
        QCOMPARE(source->queued, (QStringList { "203.0.113.1", "203.0.113.2", "203.0.113.3" }));
        emit source->GotLocation(QStringLiteral("203.0.113.2"), QStringLiteral("Second"), {}, {},
            QStringLiteral("1"), QStringLiteral("2"));
        QCOMPARE(route.hops().at(1).lookup, Hop::Lookup::Answered);
        QCOMPARE(route.hops().at(0).lookup, Hop::Lookup::Unanswered);
        // One reply moves both counts: hop 1 becomes unanswered and hop 2 located.
        QCOMPARE(route.unansweredLookups(), 1);
        QCOMPARE(route.locatedCount(), 1);
        // The next answers are about the addresses asked; a give-up counts once.
        emit source->GotLocation(QStringLiteral("203.0.113.2"), QStringLiteral("Second"), {}, {},
            QStringLiteral("1"), QStringLiteral("2"));
        emit source->NoAnswer(QStringLiteral("203.0.113.3"));
        QCOMPARE(route.hops().at(2).lookup, Hop::Lookup::Unanswered);
        QCOMPARE(route.unansweredLookups(), 2);
        // Both answers named hop 2 and each raised this count, so it follows the answers that came
        // in.
        QCOMPARE(route.locatedCount(), 2);
    }

    // A tool that lists hops and then fails keeps them; its words are the messages.
    void failureAfterHopsKeepsThem()
    {
        // The hop goes to standard output and the complaint to standard error; the model has to
        // sort them into hops and messages.
        StandInTraceroute tool("printf ' 1  203.0.113.1  1 ms  1 ms\\n'\n"
                               "echo 'send failed: Network is unreachable' >&2\nexit 1");
        QVERIFY(tool.isValid());
        RouteModel route;
        route.tracer()->setEnvironment(tool.environment());
        route.tracer()->Mode = Shell::Interactive;
        QSignalSpy finished(&route, &RouteModel::finished);
        route.start(QStringLiteral("x"));
        // No source is set in this test, and finished still has to come.
        QVERIFY(finished.wait(10000));
        QCOMPARE(route.hops().size(), 1);
        QVERIFY(route.hops().at(0).listed);
        QCOMPARE(route.exitStatus(), 1);
        QVERIFY(!route.reached());
        QCOMPARE(route.messages(), QStringList { "send failed: Network is unreachable" });
    }

    // A character whose bytes come in two reads stays whole.
    void multiByteCharacterAcrossReads()
    {
        RouteModel route;
        const QByteArray line = "traceroute: M\xc3\xbcnchen: Name or service not known\r\n";
        // The cut falls between the two bytes of the "ü". Decoding each piece by itself would turn
        // both halves into replacement characters, so the bytes have to be kept until the line is
        // whole.
        const qsizetype cut = line.indexOf('\xc3') + 1;
        route.tracer()->feed(line.left(cut));
        route.tracer()->feed(line.mid(cut));
        QCOMPARE(route.tracer()->messages(),
            QStringList { QStringLiteral("traceroute: M\u00fcnchen: Name or service not known") });
    }

    // An endless line without a line end never grows past the limit, is dropped with a note,
    // and the lines after its end are read as usual.
    void endlessLineIsDropped()
    {
        RouteModel route;
        TraceRoute& tracer = *route.tracer();
        const QByteArray kilobyte(1024, 'x');
        // Measured after every feed, since a buffer that grew too far and was emptied later would
        // look fine at the end.
        qsizetype largest = 0;
        for (int i = 0; i < 1000; ++i) {
            tracer.feed(kilobyte);
            largest = std::max(largest, tracer.data.size());
        }
        // One kilobyte of slack is allowed, because a block can be added before the length is
        // checked.
        QVERIFY2(largest <= TraceRoute::kMaxLineLength + kilobyte.size(),
            qPrintable(QString::number(largest)));
        // The "xxx" is the tail of the dropped line and must go with it; read as a line of its
        // own, it would show up as a second message. The hop right behind it has to come through.
        tracer.feed("xxx\r\n 1  203.0.113.1  1 ms  1 ms\r\n");
        QCOMPARE(route.hops().size(), 1);
        QCOMPARE(route.hops().at(0).number, 1);
        // One note for the whole line, however many blocks of it were thrown away.
        QCOMPARE(tracer.messages().size(), 1);
        QVERIFY(tracer.messages().at(0).contains(QStringLiteral("dropped")));
    }
};

// No window system is needed; the core application provides the event loop that the waits on
// signals run in.
QTEST_GUILESS_MAIN(TestRouteModel)
#include "tst_routemodel.moc"
