#include "StandInTraceroute.h"
#include "core/trace/RouteModel.h"
#include "core/trace/TraceRoute.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

// The outputs of traceroute in tests/data/trace, replayed through the tracer on a
// pseudo-terminal as the real tool's would be. record.sh in that folder makes the recorded ones
// with the real tool over routers in network namespaces; the written ones are shapes that cannot
// be made here, typed in the tool's exact format.

namespace {

enum class Origin { Recorded, Written };

struct ExpectedHop {
    int number = 0;
    QList<Probe> probes;
};
using Hops = QList<ExpectedHop>;

// One file: what the tool printed and how it ended, and what the route must make of it.
struct Recording {
    QString file;
    Origin origin;
    int exitStatus;
    Hops hops;
    // The listed hops, as "number address".
    QStringList listed;
    bool reached;
    // The tool's lines that are neither its heading nor a hop.
    QStringList messages;
};

Probe at(const char* address, double ms, const char* mark = "")
{
    return Probe { QString::fromLatin1(address), ms, QString::fromLatin1(mark) };
}

const Probe lost {};

Hops silentHops(int first, int last)
{
    Hops hops;
    for (int number = first; number <= last; ++number)
        hops.append({ number, { lost, lost } });
    return hops;
}

const QList<Recording>& recordings()
{
    static const QList<Recording> table {
        { "reached.txt", Origin::Recorded, 0,
            { { 1, { at("192.168.1.1", 0.460), at("192.168.1.1", 0.400) } },
                { 2, { at("10.0.1.2", 0.384), at("10.0.1.2", 0.350) } },
                { 3, { at("203.0.113.6", 0.332), at("203.0.113.6", 0.298) } },
                { 4, { at("198.51.100.2", 0.280), at("198.51.100.2", 0.244) } } },
            { "3 203.0.113.6", "4 198.51.100.2" }, true, {} },
        { "ipv6.txt", Origin::Recorded, 0,
            { { 1, { at("2001:db8:1::1", 0.585), at("2001:db8:1::1", 0.511) } },
                { 2, { at("2001:db8:10:1::2", 0.492), at("2001:db8:10:1::2", 0.435) } },
                { 3, { at("2001:db8:113:4::2", 0.414), at("2001:db8:113:4::2", 0.360) } },
                { 4, { at("2001:db8:100::2", 0.339), at("2001:db8:100::2", 0.284) } } },
            { "1 2001:db8:1::1", "2 2001:db8:10:1::2", "3 2001:db8:113:4::2", "4 2001:db8:100::2" },
            true, {} },
        // Hop 2's probes took two ways and came back from a router on each.
        { "balanced.txt", Origin::Recorded, 0,
            { { 1, { at("192.168.1.1", 0.032), at("192.168.1.1", 0.007) } },
                { 2, { at("203.0.113.2", 0.017), at("203.0.113.6", 0.013) } },
                { 3, { at("203.0.113.10", 0.016), at("203.0.113.10", 0.011) } },
                { 4, { at("198.51.100.2", 0.021), at("198.51.100.2", 0.016) } } },
            { "2 203.0.113.2", "3 203.0.113.10", "4 198.51.100.2" }, true, {} },
        { "lost-probes.txt", Origin::Recorded, 0,
            { { 1, { at("192.168.1.1", 0.559), at("192.168.1.1", 0.501) } },
                { 2, { lost, at("203.0.113.2", 0.446) } },
                { 3, { at("203.0.113.6", 0.428), lost } }, { 4, { lost, lost } },
                { 5, { at("198.51.100.2", 0.313), at("198.51.100.2", 0.253) } } },
            { "2 203.0.113.2", "3 203.0.113.6", "5 198.51.100.2" }, true, {} },
        // A firewall on hop 2 refuses what it would forward: hop 3 is hop 2 again, with the
        // refusal's mark, and the tool stops there. The same address is not listed twice.
        { "host-unreachable.txt", Origin::Recorded, 0,
            { { 1, { at("192.168.1.1", 0.420), at("192.168.1.1", 0.361) } },
                { 2, { at("203.0.113.2", 0.346), at("203.0.113.2", 0.311) } },
                { 3, { at("203.0.113.2", 0.294, "!H"), at("203.0.113.2", 0.274, "!H") } } },
            { "2 203.0.113.2" }, false, {} },
        { "network-unreachable.txt", Origin::Recorded, 0,
            { { 1, { at("192.168.1.1", 0.048), at("192.168.1.1", 0.011) } },
                { 2, { at("203.0.113.2", 0.036), at("203.0.113.2", 0.015) } },
                { 3, { at("203.0.113.2", 0.012, "!N"), at("203.0.113.2", 0.014, "!N") } } },
            { "2 203.0.113.2" }, false, {} },
        { "prohibited.txt", Origin::Recorded, 0,
            { { 1, { at("192.168.1.1", 0.056), at("192.168.1.1", 0.008) } },
                { 2, { at("203.0.113.2", 0.029), at("203.0.113.2", 0.009) } },
                { 3, { at("203.0.113.2", 0.012, "!X"), at("203.0.113.2", 0.008, "!X") } } },
            { "2 203.0.113.2" }, false, {} },
        { "ipv6-no-route.txt", Origin::Recorded, 0,
            { { 1, { at("2001:db8:1::1", 0.076), at("2001:db8:1::1", 0.009) } },
                { 2, { at("2001:db8:113::2", 0.050), at("2001:db8:113::2", 0.016) } },
                { 3, { at("2001:db8:113::2", 0.024, "!N"), at("2001:db8:113::2", 0.013, "!N") } } },
            { "1 2001:db8:1::1", "2 2001:db8:113::2" }, false, {} },
        // The first router drops everything: the tool gives up after its 30 hops.
        { "thirty-silent.txt", Origin::Recorded, 0, silentHops(1, 30), {}, false, {} },
        { "no-route.txt", Origin::Recorded, 1, {}, {}, false,
            { "connect: Network is unreachable" } },
        { "unknown-host.txt", Origin::Recorded, 2, {}, {}, false,
            { "nohost.invalid: Temporary failure in name resolution",
                "Cannot handle \"host\" cmdline arg `nohost.invalid' on position 1 (argc 5)" } },
        // Times of a second and more, as over a satellite link: this kernel has no netem to
        // delay a link with, so the file is written by hand.
        { "slow-link.txt", Origin::Written, 0,
            { { 1, { at("192.168.1.1", 0.412), at("192.168.1.1", 0.377) } },
                { 2, { at("203.0.113.2", 612.904), at("203.0.113.2", 598.221) } },
                { 3, { at("203.0.113.6", 1204.338), lost } },
                { 4, { at("198.51.100.2", 1187.015), at("198.51.100.2", 1201.772) } } },
            { "2 203.0.113.2", "3 203.0.113.6", "4 198.51.100.2" }, true, {} },
    };
    return table;
}

QString traceFolder()
{
    return qEnvironmentVariable("HOPSCOPE_TEST_DATA") + QStringLiteral("/trace");
}

QByteArray shellQuoted(const QString& text)
{
    return '\'' + text.toUtf8().replace('\'', "'\\''") + '\'';
}

} // namespace

// How a probe that differs is shown.
char* toString(const Probe& probe)
{
    if (!probe.answered())
        return qstrdup("*");
    const QString text
        = QStringLiteral("%1 %2 ms %3")
              .arg(probe.address, QString::number(probe.rttMs.value_or(-1)), probe.annotation);
    return qstrdup(qPrintable(text.trimmed()));
}

Q_DECLARE_METATYPE(Recording)

class TestRecordedTraces : public QObject {
    Q_OBJECT

private slots:
    void replay_data()
    {
        QTest::addColumn<Recording>("recording");
        for (const Recording& recording : recordings())
            QTest::newRow(qPrintable(recording.file)) << recording;
    }

    // Every hop line with its probes, times and marks, the hops listed, whether the
    // destination answered, the tool's own words and its exit status.
    void replay()
    {
        QFETCH(Recording, recording);
        const QString path = traceFolder() + QLatin1Char('/') + recording.file;
        QVERIFY2(QFile::exists(path), qPrintable(path));
        StandInTraceroute tool(
            "cat " + shellQuoted(path) + "\nexit " + QByteArray::number(recording.exitStatus));
        QVERIFY(tool.isValid());
        RouteModel route;
        route.tracer()->setEnvironment(tool.environment());
        route.tracer()->Mode = Shell::Interactive;
        QSignalSpy finished(&route, &RouteModel::finished);
        route.start(QStringLiteral("destination"));
        QVERIFY(finished.wait(10000));

        QCOMPARE(route.exitStatus(), recording.exitStatus);
        QCOMPARE(route.hops().size(), recording.hops.size());
        QStringList listed;
        for (qsizetype i = 0; i < recording.hops.size(); ++i) {
            const Hop& hop = route.hops().at(i);
            QCOMPARE(hop.number, recording.hops.at(i).number);
            QCOMPARE(hop.probes, recording.hops.at(i).probes);
            if (hop.listed)
                listed.append(QString::number(hop.number) + QLatin1Char(' ') + hop.listedAddress);
        }
        QCOMPARE(listed, recording.listed);
        QCOMPARE(route.reached(), recording.reached);
        QCOMPARE(route.messages(), recording.messages);
    }

    // Every file of the folder is in the table; record.sh makes exactly the recorded ones, so
    // that recording again never overwrites a written one.
    void tableMatchesTheFolder()
    {
        QFile script(traceFolder() + QStringLiteral("/record.sh"));
        QVERIFY2(script.open(QIODevice::ReadOnly), qPrintable(script.fileName()));
        const QString recorder = QString::fromUtf8(script.readAll());
        QStringList inTable;
        for (const Recording& recording : recordings()) {
            inTable.append(recording.file);
            const bool made
                = recorder.contains(QLatin1Char(' ') + recording.file + QLatin1Char(' '));
            QVERIFY2(made == (recording.origin == Origin::Recorded), qPrintable(recording.file));
        }
        inTable.sort();
        QCOMPARE(
            QDir(traceFolder()).entryList({ QStringLiteral("*.txt") }, QDir::Files, QDir::Name),
            inTable);
    }
};

QTEST_GUILESS_MAIN(TestRecordedTraces)
#include "tst_recordedtraces.moc"
