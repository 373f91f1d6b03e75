#include "FakeNetGeo.h"
#include "FlowDiamond.h"
#include "RouterChain.h"
#include "StandInDns.h"
#include "StandInMtrPacket.h"
#include "StandInTraceroute.h"
#include "TempHome.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TmpfsMount.h"
#include "core/cli/CommandLine.h"
#include "core/geo/GeoDatabase.h"
#include "core/geo/OwnerDatabase.h"
#include "core/geo/OwnerIndex.h"
#include "core/process/PseudoTerminal.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The parse refuses the arguments with a reason.
constexpr int kFails = -1;

// An exitCode of -1 means that the program crashed or was stopped at the time limit, and so
// matches none of the statuses 0 to 3. At the limit err holds just "timed out" and whatever the
// program had printed is not kept.
struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

struct RunOptions {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/hopscope");
    QString standardOutputFile;
    QString standardInputFile;
    int timeoutMs = 60000;
};

// Runs the program while this process's event loop goes on, so that a test server answers.
Outcome runHopscope(const QStringList& arguments, const RunOptions& options = {})
{
    QProcess process;
    process.setProcessEnvironment(options.environment);
    if (!options.standardOutputFile.isEmpty())
        process.setStandardOutputFile(options.standardOutputFile);
    if (!options.standardInputFile.isEmpty())
        process.setStandardInputFile(options.standardInputFile);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(options.timeoutMs, &loop, &QEventLoop::quit);
    process.start(options.program, arguments);
    loop.exec();
    Outcome outcome;
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        outcome.err = QStringLiteral("timed out");
        return outcome;
    }
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

// Runs the program on a pseudo-terminal of its own, as from a person's shell: its standard
// output and error both go to the terminal, and both come back in out.
Outcome runOnTerminal(const QStringList& arguments, const QProcessEnvironment& environment)
{
    PseudoTerminal terminal;
    QByteArray bytes;
    Outcome outcome;
    QEventLoop loop;
    QObject::connect(&terminal, &PseudoTerminal::output, &loop,
        [&bytes](const QByteArray& chunk) { bytes += chunk; });
    QObject::connect(&terminal, &PseudoTerminal::ended, &loop, [&](int exitCode) {
        outcome.exitCode = exitCode;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/hopscope");
    if (!terminal.start(program, program, arguments, environment)) {
        outcome.err = QStringLiteral("cannot start on a terminal");
        return outcome;
    }
    loop.exec();
    if (outcome.exitCode == -1) {
        terminal.terminate(1000);
        outcome.err = QStringLiteral("timed out");
    }
    outcome.out = QString::fromUtf8(bytes);
    return outcome;
}

bool hasControlCharacter(const QString& text)
{
    // The category covers U+0000 to U+001F and U+007F to U+009F, so tabs and line ends count as
    // well, and callers take out those that belong to the layout first. Direction overrides such
    // as U+202E are in another category and are not found here.
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// A RFC 4180 record split into its fields (quoted fields may hold commas and quotes).
QStringList csvFields(const QString& record)
{
    // Begins with one empty field, so an empty record gives one field and a record with n
    // separating commas gives n + 1.
    QStringList fields(1);
    bool quoted = false;
    for (qsizetype i = 0; i < record.size(); ++i) {
        const QChar c = record.at(i);
        // Inside quotes a doubled quote stands for one and the second is skipped; any other quote
        // opens or closes the quoted part. The record a,"b,""c""" gives two fields, a and b,"c":
        // its second comma is inside the quotes and separates nothing.
        if (quoted && c == QLatin1Char('"') && i + 1 < record.size()
            && record.at(i + 1) == QLatin1Char('"')) {
            fields.last() += c;
            ++i;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(',') && !quoted) {
            fields.append(QString());
        } else {
            fields.last() += c;
        }
    }
    return fields;
}

// A NetGeo reply with made-up values for a target, in the service's layout.
QByteArray locationReply(
    const QString& target, const QString& city, const QString& lat, const QString& lon)
{
    // The values go in as they are, so a line end inside one makes an extra line in the reply.
    // Passing them to one arg() call fills the places in a single pass, so a value that contains
    // %1 is not filled in again.
    return QStringLiteral("<html><head><title>NetGeo</title></head><BODY>\n"
                          "TARGET:        %1<br>\nCITY:          %2<br>\n"
                          "STATE:         TESTSTATE<br>\nCOUNTRY:       XX<br>\n"
                          "LAT:           %3<br>\nLONG:          %4<br>\n</BODY></html>\n")
        .arg(target, city, lat, lon)
        .toUtf8();
}

// A reply with every one of the six values as given.
QByteArray placeReply(const QString& target, const QStringList& values)
{
    // The list is in the order city, state, country, latitude, longitude. value() gives an empty
    // string for an entry that is missing, so a short list makes empty fields and does not fail.
    return QStringLiteral("<html><BODY>\nTARGET:        %1<br>\nCITY:          %2<br>\n"
                          "STATE:         %3<br>\nCOUNTRY:       %4<br>\n"
                          "LAT:           %5<br>\nLONG:          %6<br>\n</BODY></html>\n")
        .arg(target, values.value(0), values.value(1), values.value(2), values.value(3),
            values.value(4))
        .toUtf8();
}

// Every key of a JSON value, at any depth.
void collectKeys(const QJsonValue& value, QSet<QString>& keys)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            keys.insert(it.key());
            collectKeys(it.value(), keys);
        }
    } else if (value.isArray()) {
        for (const QJsonValue& element : value.toArray())
            collectKeys(element, keys);
    }
}

// The text of every help page.
QString helpPagesText()
{
    const QDir folder(qEnvironmentVariable("HOPSCOPE_SOURCE_DIR") + "/resources/HelpFiles");
    QString text;
    for (const QString& name : folder.entryList({ "*.html" }, QDir::Files))
        text += QString::fromUtf8(TestFiles::readFile(folder.filePath(name)));
    return text;
}

// A traceroute that answers as the real one does to 127.0.0.1, and as it does to a name that
// is not found: the real one runs only inside namespaces a test makes.
const QByteArray kLoopbackTool = R"sh(
    for destination; do :; done
    if [ "$destination" = 127.0.0.1 ]; then
        echo 'traceroute to 127.0.0.1 (127.0.0.1), 30 hops max, 60 byte packets' >&2
        printf ' 1  127.0.0.1  0.045 ms  0.012 ms\n'
    else
        echo "$destination: Name or service not known" >&2
        exit 2
    fi)sh";

RunOptions withLoopbackTool(const StandInTraceroute& tool, RunOptions options = {})
{
    options.environment.insert(
        QStringLiteral("PATH"), tool.environment().value(QStringLiteral("PATH")));
    return options;
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;

private slots:
    void init() { home = std::make_unique<TempHome>(); }
    void cleanup() { home.reset(); }

    void parsing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("destination");

        using A = CommandLine::Action;
        QTest::newRow("nothing") << QStringList {} << int(A::Run) << "";
        QTest::newRow("help") << QStringList { "--help" } << int(A::Help) << "";
        QTest::newRow("version") << QStringList { "--version" } << int(A::Version) << "";
        QTest::newRow("report") << QStringList { "--report", "example.test" } << int(A::Report)
                                << "example.test";
        QTest::newRow("option-like destination")
            << QStringList { "--report", "-V" } << int(A::Report) << "-V";
        QTest::newRow("map with style and pan")
            << QStringList { "--report", "x", "--map", "m.png", "--style", "7", "--pan", "100" }
            << int(A::Report) << "x";
        QTest::newRow("netgeo with port")
            << QStringList { "--netgeo", "127.0.0.1:8080" } << int(A::Run) << "";
        QTest::newRow("style too big")
            << QStringList { "--report", "x", "--style", "8" } << kFails << "";
        QTest::newRow("pan too big")
            << QStringList { "--report", "x", "--pan", "101" } << kFails << "";
        QTest::newRow("pan not a number")
            << QStringList { "--report", "x", "--pan", "far" } << kFails << "";
        QTest::newRow("map without report") << QStringList { "--map", "m.png" } << kFails << "";
        QTest::newRow("port zero") << QStringList { "--netgeo", "host:0" } << kFails << "";
        QTest::newRow("unknown option") << QStringList { "--bogus" } << kFails << "";
        QTest::newRow("argument beside a report")
            << QStringList { "--report", "x", "example.test" } << kFails << "";
        QTest::newRow("argument beside an import")
            << QStringList { "--import", "routes.json", "more.json" } << kFails << "";
        QTest::newRow("argument beside the version")
            << QStringList { "--version", "routes.json" } << kFails << "";
        QTest::newRow("argument beside the update")
            << QStringList { "--update-data", "routes.json" } << kFails << "";
        QTest::newRow("report without destination") << QStringList { "--report" } << kFails << "";
        QTest::newRow("blank destination") << QStringList { "--report", "  " } << kFails << "";
        QTest::newRow("second report")
            << QStringList { "--report", "a", "--report", "b" } << kFails << "";
        QTest::newRow("json") << QStringList { "--report", "x", "--format", "json" }
                              << int(A::Report) << "x";
        QTest::newRow("unknown format")
            << QStringList { "--report", "x", "--format", "xml" } << kFails << "";
        QTest::newRow("format without report") << QStringList { "--format", "csv" } << kFails << "";
        QTest::newRow("map in a missing folder")
            << QStringList { "--report", "x", "--map", "/nonexistent-folder/m.png" } << kFails
            << "";
        QTest::newRow("map onto a folder")
            << QStringList { "--report", "x", "--map", "/tmp" } << kFails << "";
        QTest::newRow("watch") << QStringList { "--report", "x", "--cycles", "3", "--interval",
            "0.1" } << int(A::Report)
                               << "x";
        QTest::newRow("interval too short") << QStringList { "--report", "x", "--cycles", "3",
            "--interval", "0.05" } << kFails << "";
        QTest::newRow("no cycles")
            << QStringList { "--report", "x", "--cycles", "0" } << kFails << "";
        QTest::newRow("flows") << QStringList { "--report", "x", "--flows", "8", "--protocol",
            "tcp", "--port", "443", "--max-hops", "12" }
                               << int(A::Report) << "x";
        QTest::newRow("protocol without flows")
            << QStringList { "--report", "x", "--protocol", "icmp" } << kFails << "";
        QTest::newRow("port without flows")
            << QStringList { "--report", "x", "--port", "80" } << kFails << "";
        QTest::newRow("max-hops without flows")
            << QStringList { "--report", "x", "--max-hops", "9" } << kFails << "";
        QTest::newRow("no flows") << QStringList { "--report", "x", "--flows", "0" } << kFails
                                  << "";
        QTest::newRow("too many flows")
            << QStringList { "--report", "x", "--flows", "65" } << kFails << "";
        QTest::newRow("flows without report") << QStringList { "--flows", "2" } << kFails << "";
        QTest::newRow("unknown protocol")
            << QStringList { "--report", "x", "--flows", "2", "--protocol", "sctp" } << kFails
            << "";
        QTest::newRow("udp port among mtr-packet's probe numbers")
            << QStringList { "--report", "x", "--flows", "2", "--port", "33434" } << kFails << "";
        QTest::newRow("port of icmp")
            << QStringList { "--report", "x", "--flows", "2", "--protocol", "icmp", "--port", "7" }
            << kFails << "";
        QTest::newRow("too many hops")
            << QStringList { "--report", "x", "--flows", "2", "--max-hops", "256" } << kFails << "";
        QTest::newRow("missing database") << QStringList { "--geo-db", "/nonexistent-folder/x.mmdb",
            "--report", "x" } << kFails << "";
    }

    void parsing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, destination);
        // The list starts with the program's name, as argv does, so the parser sees the row's
        // arguments from the second entry on.
        const Expected<CommandLine> line
            = CommandLine::parse(QStringList { "hopscope" } + arguments);
        // A refusal has to bring a reason. The early return matters: there is no CommandLine to
        // ask for after a failure, and value() would throw.
        if (action == kFails) {
            QVERIFY(!line);
            QVERIFY(!line.error().isEmpty());
            return;
        }
        QVERIFY2(line, qPrintable(line.error()));
        QCOMPARE(int(line.value().action), action);
        QCOMPARE(line.value().reportDestination, destination);
    }

    // The desktop run's arguments are files of routes for the window, in their order, beside
    // the options of where places come from; they take no report options.
    void filesToOpen()
    {
        const Expected<CommandLine> two
            = CommandLine::parse({ "hopscope", "b.json", "--netgeo", "host:8000", "a.jsonl" });
        QVERIFY2(two, qPrintable(two.error()));
        QCOMPARE(two.value().action, CommandLine::Action::Run);
        QCOMPARE(two.value().openFiles, QStringList({ "b.json", "a.jsonl" }));
        QCOMPARE(two.value().geo.netgeo, QStringLiteral("host:8000"));
        const Expected<CommandLine> none = CommandLine::parse({ "hopscope" });
        QVERIFY(none);
        QVERIFY(none.value().openFiles.isEmpty());
        QVERIFY(!CommandLine::parse({ "hopscope", "a.json", "--format", "json" }));
        QVERIFY(CommandLine::helpText({}).contains(QStringLiteral("[FILE...]")));
    }

    void versionAndHelpCarryTheAttribution()
    {
        // Two separate runs, because each option has to carry the text by itself.
        for (const char* option : { "--version", "--help" }) {
            const Outcome outcome = runHopscope({ QString::fromLatin1(option) });
            QCOMPARE(outcome.exitCode, 0);
            QVERIFY2(outcome.out.contains(QStringLiteral("IP Geolocation by DB-IP")),
                qPrintable(outcome.out));
            QVERIFY(outcome.out.contains(QStringLiteral("db-ip.com")));
        }
    }

    void badArgumentsExitTwoWithOneLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("style") << QStringList { "--report", "x", "--style", "nine" };
        QTest::newRow("protocol without flows")
            << QStringList { "--report", "x", "--protocol", "udp" };
        QTest::newRow("no flows") << QStringList { "--report", "x", "--flows", "0" };
        QTest::newRow("too many flows") << QStringList { "--report", "x", "--flows", "65" };
    }

    void badArgumentsExitTwoWithOneLine()
    {
        QFETCH(QStringList, arguments);
        const Outcome outcome = runHopscope(arguments);
        // The same refusals as in parsing(), seen from outside: status 2, exactly one line on
        // standard error and nothing on standard output, where a caller expects the report.
        QCOMPARE(outcome.exitCode, 2);
        QCOMPARE(outcome.err.count(QLatin1Char('\n')), 1);
        QVERIFY(outcome.out.isEmpty());
    }

    // The probe settings reach the engine as given.
    void flowOptionsReachTheEngine()
    {
        // No --port is given, so the 80 checked below is what the parser itself fills in for tcp.
        const Expected<CommandLine> line = CommandLine::parse({ "hopscope", "--report", "x",
            "--flows", "5", "--protocol", "tcp", "--max-hops", "12" });
        QVERIFY2(line, qPrintable(line.error()));
        QCOMPARE(line.value().flows, 5);
        QCOMPARE(line.value().probe.flows, 5);
        QCOMPARE(line.value().probe.protocol, ProbeProtocol::Tcp);
        QCOMPARE(line.value().probe.destinationPort, quint16(80));
        QCOMPARE(line.value().probe.maxHops, 12);
        // Without --flows the count is 0. As --flows 0 is refused, that value can only mean that
        // the option was not given.
        const Expected<CommandLine> classic = CommandLine::parse({ "hopscope", "--report", "x" });
        QCOMPARE(classic.value().flows, 0);
    }

    // The help pages name every option that --help lists, every key of the JSON record (of a
    // trace, a watch and a trace along flows, with locations, owners, MPLS labels and other
    // addresses) and every CSV column.
    void helpPagesNameEveryOptionAndField()
    {
        HOPSCOPE_REQUIRE(QFile::exists(QCoreApplication::applicationDirPath()
                             + QStringLiteral("/../share/hopscope/owners/owners.idx")),
            QStringLiteral("the owner data are not installed (tools/fetch_asn.sh)"));
        const QString pages = helpPagesText();
        QVERIFY(!pages.isEmpty());
        QStringList missing;

        const Outcome help = runHopscope({ "--help" });
        QCOMPARE(help.exitCode, 0);
        static const QRegularExpression optionLine(
            QStringLiteral("^\\s+(?:-\\w, )?(--[\\w-]+)"), QRegularExpression::MultilineOption);
        int options = 0;
        for (auto match = optionLine.globalMatch(help.out); match.hasNext(); ++options) {
            const QString option = match.next().captured(1);
            if (!pages.contains(QStringLiteral("<code>") + option))
                missing.append(option);
        }
        QVERIFY2(options >= 15, qPrintable(help.out));

        StandInTraceroute tool(
            "echo 'traceroute to x (8.8.8.8), 30 hops max'\n"
            "printf ' 1  203.0.113.1 <MPLS:L=24000,E=0,S=1,T=1>  1 ms  1 ms\\n'\n"
            "printf ' 2  * 203.0.113.5  2 ms\\n 3  8.8.8.8  3 ms  3 ms\\n'");
        QVERIFY(tool.isValid());
        RunOptions classic;
        classic.environment = tool.environment();
        // Even local ports take one router to the destination, odd ones another.
        StandInMtrPacket engine(R"sh(
            if [ "$ttl" -ge 3 ]; then
                echo "$token reply $family $dest round-trip-time 3000"
            elif [ "$ttl" -eq 2 ] && [ $((lport % 2)) -eq 1 ]; then
                echo "$token ttl-expired ip-4 203.0.113.6 round-trip-time 2000"
            elif [ "$ttl" -eq 2 ]; then
                echo "$token ttl-expired ip-4 203.0.113.5 round-trip-time 2000"
            else
                echo "$token ttl-expired ip-4 203.0.113.1 round-trip-time 1000 mpls 24000,0,1,1"
            fi)sh");
        QVERIFY(engine.isValid());
        RunOptions flows;
        flows.environment = engine.environment();
        const QList<std::pair<QStringList, RunOptions>> runs = {
            { { "--report", "x", "--format", "json" }, classic },
            { { "--report", "x", "--format", "json", "--cycles", "2", "--interval", "0.1" },
                classic },
            { { "--report", "8.8.8.8", "--format", "json", "--flows", "2" }, flows },
            { { "--report", "8.8.8.8", "--format", "json", "--flows", "2", "--cycles", "2",
                  "--interval", "0.1" },
                flows },
        };
        QSet<QString> keys;
        for (const auto& [arguments, options] : runs) {
            const Outcome report = runHopscope(arguments, options);
            QVERIFY2(report.exitCode == 0, qPrintable(arguments.join(' ') + ": " + report.err));
            collectKeys(QJsonDocument::fromJson(report.out.toUtf8()).object(), keys);
        }
        // The record had something in every part: owners, labels, paths and alternatives.
        for (const char* key : { "owner", "as_number", "traffic_class", "flow", "flows" })
            QVERIFY2(keys.contains(QLatin1String(key)), key);
        for (const QString& key : std::as_const(keys))
            if (!pages.contains(QStringLiteral("<code>") + key + QStringLiteral("</code>")))
                missing.append(key);

        const Outcome csv = runHopscope({ "--report", "x", "--format", "csv" }, classic);
        QCOMPARE(csv.exitCode, 0);
        // The columns are named where the csv format is.
        const qsizetype csvRow = pages.indexOf(QStringLiteral("<td><code>csv</code></td>"));
        QVERIFY(csvRow >= 0);
        const QString csvText
            = pages.mid(csvRow, pages.indexOf(QStringLiteral("</tr>"), csvRow) - csvRow);
        static const QRegularExpression probeNumber(QStringLiteral("^probe\\d+_"));
        for (QString column : csv.out.section(QStringLiteral("\r\n"), 0, 0).split(',')) {
            column.replace(probeNumber, QStringLiteral("probeN_"));
            if (!csvText.contains(QStringLiteral("<code>") + column + QStringLiteral("</code>")))
                missing.append(QStringLiteral("csv ") + column);
        }
        missing.removeDuplicates();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    }

    // An error reply of the probe engine ends the report: the rows found before it are
    // printed, its message goes to standard error, the exit status says it could not trace.
    void probeEngineErrorExitsOne()
    {
        // The first hop is answered with a round trip of 1000 microseconds, which is 1 ms, and any
        // larger ttl gets the error. So exactly one hop is known when the engine fails. The token
        // is echoed because mtr-packet's replies are matched to their requests by it.
        StandInMtrPacket engine(R"sh(
            if [ "$ttl" -eq 1 ]; then
                echo "$token ttl-expired ip-4 203.0.113.1 round-trip-time 1000"
            else
                echo "$token unexpected-error reason out-of-cheese"
            fi)sh");
        QVERIFY(engine.isValid());
        RunOptions options;
        options.environment = engine.environment();
        // Nothing listens on the closed port, so location lookups are refused on this machine and
        // none goes out to a real server.
        const Outcome outcome = runHopscope(
            { "--netgeo", QStringLiteral("127.0.0.1:%1").arg(FakeNetGeo::closedPort()), "--report",
                "198.51.100.100", "--flows", "3", "--format", "json" },
            options);
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.contains(QStringLiteral("unexpected-error")), qPrintable(outcome.err));
        const QJsonObject record = QJsonDocument::fromJson(outcome.out.toUtf8()).object();
        // The failure shows in three places: the program's status, the record's own exit_status
        // and its messages. The record must still be complete JSON.
        QCOMPARE(record.value("exit_status").toInt(), 1);
        QCOMPARE(record.value("engine").toString(), QStringLiteral("mtr-packet"));
        QVERIFY(record.value("messages").toArray().at(0).toString().contains("unexpected-error"));
        QCOMPARE(record.value("hops").toArray().at(0).toObject().value("address").toString(),
            QStringLiteral("203.0.113.1"));
        // One path for each of the 3 flows, although the trace broke off after the first hop.
        QCOMPARE(record.value("paths").toArray().size(), 3);
    }

    // A watch along 16 flows of the real mtr-packet over the diamond, whose short branch's
    // router answers every other probe: the loss shows on that branch's hop, in its paths and
    // as the statistics of its address, and nowhere on the other branch.
    void lossyBranchWatched()
    {
        const QString unavailable = FlowDiamond::unavailable();
        HOPSCOPE_REQUIRE(unavailable.isEmpty(), unavailable);
        FlowDiamond diamond;
        QString error;
        QVERIFY2(diamond.build(&error), qPrintable(error));
        QVERIFY2(diamond.makeShortBranchLossy(&error), qPrintable(error));
        QVERIFY(QDir().mkpath(home->path() + "/bin"));
        QVERIFY(TestFiles::writeFile(home->path() + "/bin/mtr-packet",
            "#!/bin/sh\nexec ip netns exec " + diamond.clientNamespace().toUtf8() + ' '
                + FlowDiamond::realEngine().toUtf8() + "\n"));
        QVERIFY(QFile::setPermissions(
            home->path() + "/bin/mtr-packet", QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        RunOptions options;
        options.environment.insert(
            QStringLiteral("PATH"), home->path() + "/bin:/usr/sbin:/sbin:/usr/bin:/bin");
        constexpr int kCycles = 6;
        const Outcome json = runHopscope(
            { "--netgeo", QStringLiteral("127.0.0.1:%1").arg(FakeNetGeo::closedPort()), "--report",
                diamond.destination(), "--flows", "16", "--cycles", QString::number(kCycles),
                "--interval", "0.1", "--format", "json" },
            options);
        QCOMPARE(json.exitCode, 0);
        const QJsonObject record = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(record.value("cycles").toInt(), kCycles);
        const QJsonArray paths = record.value("paths").toArray();
        QCOMPARE(paths.size(), 16);
        // The short branch is one router shorter; its router is the one that loses.
        int shortSent = 0;
        int shortAnswered = 0;
        int longFlows = 0;
        for (const QJsonValue& value : paths) {
            const QJsonArray hops = value.toObject().value("hops").toArray();
            QVERIFY2(
                hops.size() == 3 || hops.size() == 4, qPrintable(QString::number(hops.size())));
            for (int ttl = 1; ttl <= hops.size(); ++ttl) {
                const QJsonObject statistics
                    = hops.at(ttl - 1).toObject().value("statistics").toObject();
                QCOMPARE(statistics.value("sent").toInt(), kCycles);
                if (hops.size() == 3 && ttl == 2) {
                    shortSent += statistics.value("sent").toInt();
                    shortAnswered += statistics.value("answered").toInt();
                } else {
                    QCOMPARE(statistics.value("answered").toInt(), kCycles);
                }
            }
            longFlows += hops.size() == 4 ? 1 : 0;
        }
        QVERIFY2(longFlows > 0 && longFlows < 16, qPrintable(QString::number(longFlows)));
        // The router drops every other answer it sends, whichever flow it belongs to.
        QVERIFY2(qAbs(2 * shortAnswered - shortSent) <= 1,
            qPrintable(QStringLiteral("%1 of %2").arg(shortAnswered).arg(shortSent)));
        // Hop 2 has both branches' routers, the first flow's and the other beside it, each
        // with its own statistics: the long branch's router lost nothing.
        const QJsonObject split = record.value("hops").toArray().at(1).toObject();
        QMap<QString, QJsonObject> statisticsOf;
        if (split.value("address").isString())
            statisticsOf.insert(
                split.value("address").toString(), split.value("statistics").toObject());
        for (const QJsonValue& value : split.value("alternatives").toArray())
            statisticsOf.insert(value.toObject().value("address").toString(),
                value.toObject().value("statistics").toObject());
        const QString lossy = FlowDiamond::branches().at(0).at(1);
        const QString steady = FlowDiamond::branches().at(1).at(1);
        QCOMPARE(statisticsOf.keys(), (QStringList { steady, lossy }));
        QCOMPARE(statisticsOf.value(steady).value("loss_pct").toDouble(), 0.0);
        QVERIFY(statisticsOf.value(lossy).value("answered").toInt() > 0);
    }

    // The map of a report along every path shows the listed one as the route and the other
    // branch of a diamond at half opacity; on the cloud style without its picture the
    // background is black, so each pixel is the route's yellow, half of it, or black.
    void mapOfEveryPath()
    {
        StandInMtrPacket engine(StandInMtrPacket::diamond());
        QVERIFY(engine.isValid());
        const QHash<QString, QPointF> places = { { QStringLiteral("203.0.113.2"), { 40, 20 } },
            { QStringLiteral("203.0.113.6"), { 20, 60 } },
            { QStringLiteral("203.0.113.14"), { 55, 50 } },
            { QStringLiteral("203.0.113.18"), { 50, 80 } },
            { QStringLiteral("198.51.100.100"), { 40, 100 } } };
        FakeNetGeo server;
        server.reply = [&places](const QString& target) {
            const QPointF place = places.value(target);
            return QList<QByteArray> { locationReply(target, QStringLiteral("Somewhere"),
                QString::number(place.x()), QString::number(place.y())) };
        };
        RunOptions options;
        options.environment = engine.environment();
        const QString file = home->path() + "/every-path.png";
        const Outcome outcome = runHopscope(
            { "--netgeo", QStringLiteral("127.0.0.1:%1").arg(server.port()), "--report",
                "198.51.100.100", "--flows", "4", "--map", file, "--style", "3" },
            options);
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(server.targets.size(), 5);
        const QStringList lines = outcome.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(lines.size() >= 3);
        const bool shortListed = lines.at(1).startsWith(QStringLiteral("203.0.113.6\t"));

        const QImage map(file);
        QCOMPARE(map.size(), QSize(530, 360));
        const auto isHalf = [](QRgb pixel) {
            return qAbs(qRed(pixel) - 128) <= 1 && qGreen(pixel) == qRed(pixel)
                && qBlue(pixel) == 0;
        };
        int yellow = 0;
        int halfYellow = 0;
        for (int y = 0; y < map.height(); ++y) {
            for (int x = 0; x < map.width(); ++x) {
                const QRgb pixel = map.pixel(x, y) | 0xff000000u;
                QVERIFY2(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 0) || isHalf(pixel),
                    qPrintable(QStringLiteral("%1 at %2, %3").arg(pixel, 0, 16).arg(x).arg(y)));
                yellow += pixel == qRgb(255, 255, 0);
                halfYellow += isHalf(pixel);
            }
        }
        QVERIFY(yellow > 60);
        QVERIFY2(halfYellow > 60, qPrintable(QString::number(halfYellow)));
        // Half way to the other branch's first hop, at half size.
        const QPointF from = places.value(QStringLiteral("203.0.113.2"));
        const QPointF to = places.value(
            shortListed ? QStringLiteral("203.0.113.14") : QStringLiteral("203.0.113.6"));
        const QPointF middle = (from + to) / 2;
        const int x = int(middle.y() * 4 / 2);
        const int y = int((90 - middle.x()) * 4 / 2);
        QVERIFY2(
            isHalf(map.pixel(x, y - 1)) || isHalf(map.pixel(x, y)) || isHalf(map.pixel(x, y + 1)),
            qPrintable(QStringLiteral("%1, %2").arg(x).arg(y)));
    }

    // The real mtr-packet over a diamond whose first router balances by the flow: the report
    // has the two branches as its paths and, at the hop where they part, the other one. The
    // balancer's hash has a seed of its own, so which flow takes which branch is chance: of 16
    // flows, all take one branch once in 32768 runs (of 8, once in 128).
    void flowsOverTheDiamond()
    {
        const QString unavailable = FlowDiamond::unavailable();
        HOPSCOPE_REQUIRE(unavailable.isEmpty(), unavailable);
        const QString engine = FlowDiamond::realEngine();
        FlowDiamond diamond;
        QString error;
        QVERIFY2(diamond.build(&error), qPrintable(error));
        // The report's mtr-packet: the real one, run in the client's namespace.
        QVERIFY(QDir().mkpath(home->path() + "/bin"));
        QVERIFY(TestFiles::writeFile(home->path() + "/bin/mtr-packet",
            "#!/bin/sh\nexec ip netns exec " + diamond.clientNamespace().toUtf8() + ' '
                + engine.toUtf8() + "\n"));
        QVERIFY(QFile::setPermissions(
            home->path() + "/bin/mtr-packet", QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        RunOptions options;
        options.environment.insert(
            QStringLiteral("PATH"), home->path() + "/bin:/usr/sbin:/sbin:/usr/bin:/bin");

        const QList<QStringList> branches = FlowDiamond::branches();
        for (int run = 0; run < 3; ++run) {
            const Outcome json = runHopscope(
                { "--netgeo", QStringLiteral("127.0.0.1:%1").arg(FakeNetGeo::closedPort()),
                    "--report", diamond.destination(), "--flows", "16", "--format", "json" },
                options);
            QCOMPARE(json.exitCode, 0);
            const QJsonObject record = QJsonDocument::fromJson(json.out.toUtf8()).object();
            QCOMPARE(record.value("schema_version").toInt(), 5);
            QCOMPARE(record.value("engine").toString(), QStringLiteral("mtr-packet"));
            QCOMPARE(record.value("protocol").toString(), QStringLiteral("udp"));
            const QJsonArray paths = record.value("paths").toArray();
            QCOMPARE(paths.size(), 16);
            QSet<QStringList> seen;
            QList<QStringList> ofFlow;
            for (const QJsonValue& value : paths) {
                const QJsonObject path = value.toObject();
                QVERIFY(path.value("reached").toBool());
                QCOMPARE(path.value("flow").toObject().value("destination_port").toInt(), 32434);
                QStringList addresses;
                for (const QJsonValue& hop : path.value("hops").toArray())
                    addresses.append(hop.toObject().value("address").toString());
                QVERIFY2(branches.contains(addresses), qPrintable(addresses.join(' ')));
                seen.insert(addresses);
                ofFlow.append(addresses);
            }
            QCOMPARE(seen.size(), 2);
            // The hops are the first flow's; where the branches part, the other one is beside.
            const QJsonArray hops = record.value("hops").toArray();
            QCOMPARE(hops.at(0).toObject().value("alternatives").toArray().size(), 0);
            const QJsonArray split = hops.at(1).toObject().value("alternatives").toArray();
            QCOMPARE(split.size(), 1);
            const QString first = ofFlow.first().at(1);
            QCOMPARE(hops.at(1).toObject().value("address").toString(), first);
            const QJsonObject other = split.at(0).toObject();
            QVERIFY(other.value("address").toString() != first);
            QList<int> expectedFlows;
            for (int flow = 0; flow < 16; ++flow)
                if (ofFlow.at(flow).at(1) != first)
                    expectedFlows.append(flow);
            QList<int> flows;
            for (const QJsonValue& flow : other.value("flows").toArray())
                flows.append(flow.toInt());
            QCOMPARE(flows, expectedFlows);
        }
    }

    void unresolvableDestinationExitsOne()
    {
        const StandInTraceroute tool(kLoopbackTool);
        const Outcome outcome
            = runHopscope({ "--report", "no-such-host.invalid" }, withLoopbackTool(tool));
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.contains(QStringLiteral("Name or service not known")),
            qPrintable(outcome.err));
        QVERIFY(outcome.out.isEmpty());
    }

    // Routes traced elsewhere, read from a file or standard input: each printed, several in
    // JSON as JSON lines; a result that cannot be read is named by its line and the rest
    // printed (exit 4); a file that holds no route, or cannot be opened, exits 2.
    void importedRoutes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("standardInput");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("engines");
        QTest::addColumn<QString>("error");
        const QString data = qEnvironmentVariable("HOPSCOPE_TEST_DATA") + "/record/";
        QTest::newRow("Atlas, two results")
            << data + "atlas-traceroute.json" << false << 0
            << QStringList { "ripe-atlas", "ripe-atlas" } << QString();
        QTest::newRow("scamper from standard input")
            << data + "scamper.jsonl" << true << 0 << QStringList { "scamper", "scamper" }
            << QString();
        QTest::newRow("mtr") << data + "mtr-numbers.json" << false << 0 << QStringList { "mtr" }
                             << QString();
        QTest::newRow("Trippy") << data + "trippy.json" << false << 0 << QStringList { "trippy" }
                                << QString();
        QTest::newRow("one result unreadable")
            << "broken-line" << false << 4 << QStringList { "ripe-atlas", "ripe-atlas" }
            << "line 2";
        QTest::newRow("no route in it")
            << "not-routes" << false << 2 << QStringList {} << "not-routes";
        QTest::newRow("missing") << "missing.json" << false << 2 << QStringList {} << "cannot open";
    }

    void importedRoutes()
    {
        QFETCH(QString, file);
        QFETCH(bool, standardInput);
        QFETCH(int, exitCode);
        QFETCH(QStringList, engines);
        QFETCH(QString, error);
        const QByteArray atlasLines = TestFiles::readFile(
            qEnvironmentVariable("HOPSCOPE_TEST_DATA") + "/record/atlas-ipv6.jsonl");
        QVERIFY(!atlasLines.isEmpty());
        if (file == "broken-line") {
            // The second of three results has a number where a list of replies belongs.
            const QList<QByteArray> lines = atlasLines.trimmed().split('\n');
            QVERIFY(TestFiles::writeFile(home->path() + "/broken-line",
                lines.at(0) + "\n{\"type\":\"traceroute\",\"prb_id\":1,\"result\":7}\n"
                    + lines.at(1) + "\n"));
        } else if (file == "not-routes") {
            QVERIFY(TestFiles::writeFile(home->path() + "/not-routes", "hop 1 10.0.0.1\n"));
        }
        if (!file.startsWith(QLatin1Char('/')))
            file = home->path() + "/" + file;
        RunOptions options;
        if (standardInput)
            options.standardInputFile = file;
        const Outcome outcome = runHopscope(
            { "--import", standardInput ? QStringLiteral("-") : file, "--format", "json" },
            options);
        QCOMPARE(outcome.exitCode, exitCode);
        QVERIFY2(outcome.err.contains(error), qPrintable(outcome.err));
        const QStringList lines = outcome.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList found;
        for (const QString& line : lines) {
            QJsonParseError parsed;
            const QJsonObject record = QJsonDocument::fromJson(line.toUtf8(), &parsed).object();
            if (engines.size() > 1)
                QVERIFY2(parsed.error == QJsonParseError::NoError, qPrintable(line));
            if (parsed.error == QJsonParseError::NoError) {
                found.append(record.value("engine").toString());
                QCOMPARE(record.value("schema_version").toInt(), 5);
            }
        }
        if (engines.size() == 1) {
            // One route: the indented document, as --report writes it.
            const QJsonObject record = QJsonDocument::fromJson(outcome.out.toUtf8()).object();
            found = QStringList { record.value("engine").toString() };
            QVERIFY(lines.size() > 1);
        }
        QCOMPARE(found, engines);
    }

    // The routes of one file share their lookups: each address is asked of the NetGeo server
    // once, and every route that passes it is located.
    void importedRoutesShareLookups()
    {
        FakeNetGeo server;
        server.reply = [](const QString& target) {
            return QList<QByteArray> { locationReply(target, "City-" + target, "10", "20") };
        };
        // One probe's result twice: the same route at two times.
        const QByteArray result = TestFiles::readFile(
            qEnvironmentVariable("HOPSCOPE_TEST_DATA") + "/record/atlas-ipv6.jsonl")
                                      .split('\n')
                                      .first();
        QVERIFY(TestFiles::writeFile(home->path() + "/twice.jsonl", result + '\n' + result + '\n'));
        const Outcome outcome
            = runHopscope({ "--netgeo", QStringLiteral("127.0.0.1:%1").arg(server.port()),
                "--import", home->path() + "/twice.jsonl", "--format", "json" });
        QCOMPARE(outcome.exitCode, 0);
        QSet<QString> listed;
        int located = 0;
        for (const QString& line : outcome.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            for (const QJsonValue& value :
                QJsonDocument::fromJson(line.toUtf8()).object().value("hops").toArray()) {
                const QJsonObject hop = value.toObject();
                if (!hop.value("listed").toBool())
                    continue;
                listed.insert(hop.value("address").toString());
                QCOMPARE(hop.value("location").toObject().value("city").toString(),
                    "City-" + hop.value("address").toString());
                ++located;
            }
        }
        QCOMPARE(located, 2 * int(listed.size()));
        QStringList asked = server.targets;
        asked.sort();
        QStringList expected(listed.cbegin(), listed.cend());
        expected.sort();
        QCOMPARE(asked, expected);
    }

    // A route the report wrote opens again and reads the same.
    void savedRouteOpensAgain()
    {
        const StandInTraceroute tool(R"sh(
            echo 'traceroute to 198.51.100.9 (198.51.100.9), 30 hops max, 60 byte packets' >&2
            printf ' 1  203.0.113.1  0.412 ms  0.398 ms\n'
            printf ' 2  * 203.0.113.2  5.100 ms !H\n'
            printf ' 3  198.51.100.9  9.900 ms  9.800 ms\n')sh");
        const RunOptions options = withLoopbackTool(tool);
        const Outcome traced
            = runHopscope({ "--report", "198.51.100.9", "--format", "json" }, options);
        QCOMPARE(traced.exitCode, 0);
        const QString saved = home->path() + "/route.json";
        QVERIFY(TestFiles::writeFile(saved, traced.out.toUtf8()));
        for (const QString format : { "json", "table", "csv" }) {
            const Outcome first = runHopscope({ "--import", saved, "--format", format }, options);
            QCOMPARE(first.exitCode, 0);
            if (format == QLatin1String("json")) {
                QJsonObject before = QJsonDocument::fromJson(traced.out.toUtf8()).object();
                QJsonObject after = QJsonDocument::fromJson(first.out.toUtf8()).object();
                QCOMPARE(after.value("hops"), before.value("hops"));
                for (const char* key : { "destination", "resolved_address", "reached", "started",
                         "ended", "source_address", "engine", "protocol" })
                    QCOMPARE(after.value(key), before.value(key));
            } else {
                const Outcome direct
                    = runHopscope({ "--report", "198.51.100.9", "--format", format }, options);
                QCOMPARE(first.out, direct.out);
            }
        }
    }

    // A --geo-db file that is missing or no database is a bad argument, named as such.
    void unusableDatabaseIsABadArgument()
    {
        const QString text = home->path() + "/not-a-database.mmdb";
        QVERIFY(TestFiles::writeFile(text, "hello"));
        // Two kinds of unusable file, one with the wrong content and one that does not exist. Both
        // must give status 2 and name the path, before any row is printed.
        for (const QString& file : { text, home->path() + "/missing.mmdb" }) {
            const Outcome outcome = runHopscope({ "--geo-db", file, "--report", "127.0.0.1" });
            QCOMPARE(outcome.exitCode, 2);
            QVERIFY2(outcome.err.contains(file), qPrintable(outcome.err));
            QVERIFY(outcome.out.isEmpty());
        }
    }

    // Over ssh without a display the window cannot open: the program says what to do and
    // fails, where Qt would abort.
    void noDisplaySaysWhat_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("platform unset") << QString();
        QTest::newRow("xcb") << "xcb";
        QTest::newRow("wayland or xcb") << "wayland;xcb";
    }

    void noDisplaySaysWhat()
    {
        QFETCH(QString, platform);
        RunOptions options;
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            options.environment.remove(QString::fromLatin1(name));
        if (!platform.isEmpty())
            options.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        const Outcome outcome = runHopscope({}, options);
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(outcome.err,
            QStringLiteral(
                "hopscope: no display: set DISPLAY or WAYLAND_DISPLAY, or use --report HOST\n"));
    }

    // With no database installed and no server the report still runs, and says why the rows
    // have no locations. A copy of the program in a folder of its own has no data beside it.
    void noDatabaseSaysWhy()
    {
        const StandInTraceroute tool(kLoopbackTool);
        RunOptions bare = withLoopbackTool(tool);
        bare.program = home->path() + "/prefix/bin/hopscope";
        QVERIFY(QDir().mkpath(home->path() + "/prefix/bin"));
        QVERIFY(QFile::copy(
            QCoreApplication::applicationDirPath() + QStringLiteral("/hopscope"), bare.program));
        const Outcome outcome = runHopscope({ "--report", "127.0.0.1" }, bare);
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(
            outcome.err.contains(QStringLiteral("Geolocation: none")), qPrintable(outcome.err));
        // The fix it names is the program's own, not a script of the source tree.
        QVERIFY2(outcome.err.contains(QStringLiteral("hopscope --update-data"))
                && !outcome.err.contains(QStringLiteral("fetch_geodb")),
            qPrintable(outcome.err));
        QVERIFY2(outcome.err.contains(QStringLiteral("owners: no owner database")),
            qPrintable(outcome.err));
        QCOMPARE(outcome.out, QStringLiteral("127.0.0.1\t\t\t\t\t\t\n"));
        QVERIFY(runHopscope({ "--version" }, bare).out.contains(QStringLiteral("Owners: none")));
        const Outcome help = runHopscope({ "--help" }, bare);
        QVERIFY(help.out.contains(QStringLiteral("Geolocation: none")));
        // Without its desktop module beside it the program says so instead of a window.
        const Outcome window = runHopscope({}, bare);
        QCOMPARE(window.exitCode, 1);
        QVERIFY2(window.err.contains(QStringLiteral("cannot load the desktop application")),
            qPrintable(window.err));
    }

    // Values from a server hold tabs, line ends and escapes: every tsv line keeps its seven
    // fields and no control character reaches the terminal. Qt's own options never see ours.
    void hostileServerValuesStayInTheirFields()
    {
        const StandInTraceroute tool(kLoopbackTool);
        FakeNetGeo server;
        server.reply = [](const QString& target) {
            return QList<QByteArray> { locationReply(target, "Spring\tfield\x1b[31m\rX",
                "4\x07"
                "4",
                "-12\nLONG:          3") };
        };
        const QStringList common = { "--netgeo", QStringLiteral("127.0.0.1:%1").arg(server.port()),
            "--report", "127.0.0.1" };
        // No windowing system is asked for, not even to draw the map.
        RunOptions noDisplay = withLoopbackTool(tool);
        noDisplay.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        noDisplay.environment.remove(QStringLiteral("DISPLAY"));
        noDisplay.environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        const Outcome tsv = runHopscope(
            common + QStringList { "--style", "4", "--map", home->path() + "/m.png" }, noDisplay);
        QCOMPARE(tsv.exitCode, 0);
        QVERIFY(QFile::exists(home->path() + "/m.png"));
        QCOMPARE(tsv.err, QString());
        const QStringList lines = tsv.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        const QStringList fields = lines.first().split(QLatin1Char('\t'));
        QCOMPARE(fields.size(), 7);
        QCOMPARE(fields.at(2), QStringLiteral("Spring field [31m X"));
        // JSON keeps the server's text as it came, every character escaped.
        const Outcome json
            = runHopscope(common + QStringList { "--format", "json" }, withLoopbackTool(tool));
        QJsonParseError parsed;
        const QJsonObject record = QJsonDocument::fromJson(json.out.toUtf8(), &parsed).object();
        QVERIFY2(parsed.error == QJsonParseError::NoError, qPrintable(parsed.errorString()));
        const QJsonObject place
            = record.value("hops").toArray().at(0).toObject().value("location").toObject();
        QCOMPARE(place.value("city").toString(), QStringLiteral("Spring\tfield\x1b[31m\rX"));
        QVERIFY(place.value("latitude").isNull());
        for (const char* format : { "tsv", "table", "csv" }) {
            QString out
                = runHopscope(common + QStringList { "--format", QString::fromLatin1(format) },
                    withLoopbackTool(tool))
                      .out;
            QVERIFY2(out.contains(QStringLiteral("Spring field")), format);
            out.remove(QLatin1Char('\n')).remove(QLatin1Char('\r')).remove(QLatin1Char('\t'));
            QVERIFY2(!hasControlCharacter(out), format);
        }
    }

    // What the tool and the server give, as each report prints it: numbers too big for an int,
    // times and places that cannot be, empty answers, characters that would turn the text
    // around or reach the terminal as controls, and a reply about another address.
    void valuesAndTexts_data()
    {
        QTest::addColumn<QByteArray>("hopLines");
        // The server's city, state, country, latitude and longitude for every address.
        QTest::addColumn<QStringList>("place");
        // The address each reply names in place of the one asked, when not empty.
        QTest::addColumn<QString>("replyTarget");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<QString>("stderrHas");

        const QByteArray one = " 1  203.0.113.1  1.5 ms  2 ms\n";
        const QStringList somewhere = { "Town", "State", "XX", "10", "20" };
        QTest::newRow("AS above 2^31 in json")
            << QByteArray(" 1  198.51.100.1  1 ms  1 ms\n") << somewhere << QString() << "json"
            << QStringList { "\"as_number\": 4294967294" } << QStringList { "\"as_number\": -" }
            << QString();
        QTest::newRow("AS above 2^31 in csv")
            << QByteArray(" 1  198.51.100.1  1 ms  1 ms\n") << somewhere << QString() << "csv"
            << QStringList { ",4294967294," } << QStringList {} << QString();
        QTest::newRow("empty answer is no place in json")
            << one << QStringList { "", "", "", "", "" } << QString() << "json" << QStringList {}
            << QStringList { "\"city\"" } << QString();
        QTest::newRow("empty answer is no place in csv")
            << one << QStringList { "", "", "", "", "" } << QString() << "csv" << QStringList {}
            << QStringList { "NetGeo" } << QString();
        const QByteArray badTimes = " 1  203.0.113.1  -5 ms  nan ms\n 2  203.0.113.2  1e308 ms  "
                                    "inf ms\n";
        QTest::newRow("times out of range in json")
            << badTimes << somewhere << QString() << "json"
            << QStringList { "\"address\": \"203.0.113.2\",\n          \"rtt_ms\": null" }
            << QStringList { "\"rtt_ms\": -5", "\"rtt_ms\": 1e", "\"best_ms\": -",
                   "\"best_ms\": 1e" }
            << QString();
        QTest::newRow("times out of range in the table")
            << badTimes << somewhere << QString() << "table" << QStringList { "203.0.113.2" }
            << QStringList { " ms", "nan", "inf", "-5" } << QString();
        QTest::newRow("times out of range in csv")
            << badTimes << somewhere << QString() << "csv" << QStringList { ",203.0.113.1,,," }
            << QStringList { "nan", "inf", "-5.000", "00000000000" } << QString();
        QTest::newRow("latitude off the globe in json")
            << one << QStringList { "Town", "", "", "-100.5", "20" } << QString() << "json"
            << QStringList { "\"city\": \"Town\"", "\"latitude\": null", "\"longitude\": null" }
            << QStringList { "-100.5" } << QString();
        QTest::newRow("longitude off the globe in tsv")
            << one << QStringList { "Town", "", "", "10", "400" } << QString() << "tsv"
            << QStringList { "203.0.113.1\t\tTown\t\t\t\t\n" } << QStringList { "400" }
            << QString();
        QTest::newRow("huge latitude in csv")
            << one << QStringList { "Town", "", "", "1e308", "20" } << QString() << "csv"
            << QStringList { ",Town,,,,,NetGeo," } << QStringList { "1e308" } << QString();
        QTest::newRow("place off the globe with no name is no place")
            << one << QStringList { "", "", "", "1e308", "400" } << QString() << "json"
            << QStringList {} << QStringList { "\"city\"", "1e+308" } << QString();
        const QStringList turning
            = { QStringLiteral("Bidi\u202Eevil\u2066x\u0085y\u009Bz"), "", "", "10", "20" };
        for (const char* format : { "tsv", "table", "csv" })
            QTest::newRow(qPrintable(QStringLiteral("overrides and C1 in %1").arg(format)))
                << one << turning << QString() << format << QStringList { "Bidi evil x y z" }
                << QStringList { QStringLiteral("\u202E"), QStringLiteral("\u2066"),
                       QStringLiteral("\u0085"), QStringLiteral("\u009B") }
                << QString();
        QTest::newRow("overrides and C1 escaped in json")
            << one << turning << QString() << "json"
            << QStringList { "Bidi\\u202eevil\\u2066x\\u0085y\\u009bz" }
            << QStringList { QStringLiteral("\u202E"), QStringLiteral("\u0085") } << QString();
        QTest::newRow("times and loss rounded in json")
            << QByteArray(" 1  203.0.113.1  1.5 ms  1.542 ms  *\n") << somewhere << QString()
            << "json"
            << QStringList { "\"rtt_ms\": 1.542,", "\"jitter_ms\": 0.042\n",
                   "\"average_ms\": 1.521,", "\"loss_pct\": 33.3," }
            << QStringList { "0.0420000", "33.33" } << QString();
        QTest::newRow("reply about another address")
            << QByteArray(" 1  203.0.113.1  1 ms  1 ms\n 2  203.0.113.2  2 ms  2 ms\n") << somewhere
            << QStringLiteral("203.0.113.2") << "json"
            << QStringList { "\"unanswered_lookups\": 1", "\"city\": \"Town\"" } << QStringList {}
            << QStringLiteral("1 hops got no answer");
    }

    void valuesAndTexts()
    {
        QFETCH(QByteArray, hopLines);
        QFETCH(QStringList, place);
        QFETCH(QString, replyTarget);
        QFETCH(QString, format);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        QFETCH(QString, stderrHas);

        // The owner of 198.51.100.0/24 has the largest AS number short of the reserved last.
        const QString csv = home->path() + "/owners.csv";
        // A user copy is used only when it knows 8.8.8.8's owner.
        QVERIFY(TestFiles::writeFile(csv,
            "8.8.8.0,8.8.8.255,15169,Google LLC\n198.51.100.0,198.51.100.255,4294967294,Top "
            "AS\n"));
        QVERIFY(TestFiles::writeFile(home->path() + "/owners6.csv", ""));
        const QString index = OwnerDatabase::userIndexFile();
        QVERIFY(QDir().mkpath(QFileInfo(index).absolutePath()));
        const Expected<void> built
            = OwnerIndex::build(csv, home->path() + "/owners6.csv", index, "test");
        QVERIFY2(built, qPrintable(built.error()));

        StandInTraceroute tool("printf '" + hopLines.replace("\n", "\\n") + "'");
        QVERIFY(tool.isValid());
        FakeNetGeo server;
        server.reply = [&](const QString& target) {
            return QList<QByteArray> { placeReply(
                replyTarget.isEmpty() ? target : replyTarget, place) };
        };
        RunOptions options;
        options.environment = tool.environment();
        const Outcome outcome
            = runHopscope({ "--netgeo", QStringLiteral("127.0.0.1:%1").arg(server.port()),
                              "--report", "x", "--format", format },
                options);
        QVERIFY2(outcome.exitCode == 0 || outcome.exitCode == 3, qPrintable(outcome.err));
        for (const QString& text : present)
            QVERIFY2(outcome.out.contains(text), qPrintable(text + "\nin\n" + outcome.out));
        for (const QString& text : absent)
            QVERIFY2(!outcome.out.contains(text), qPrintable(text + "\nin\n" + outcome.out));
        if (format == QStringLiteral("json")) {
            QJsonParseError parsed;
            QJsonDocument::fromJson(outcome.out.toUtf8(), &parsed);
            QVERIFY2(parsed.error == QJsonParseError::NoError, qPrintable(parsed.errorString()));
        }
        if (!stderrHas.isEmpty())
            QVERIFY2(outcome.err.contains(stderrHas), qPrintable(outcome.err));
    }

    // Without --format a person at a terminal reads the table; a pipe or a file gets tsv, as
    // scripts always have.
    void formatFollowsTheOutput_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("table");
        QTest::newRow("terminal") << "terminal" << QStringList {} << true;
        QTest::newRow("terminal, tsv asked for")
            << "terminal" << QStringList { "--format", "tsv" } << false;
        QTest::newRow("pipe") << "pipe" << QStringList {} << false;
        QTest::newRow("file") << "file" << QStringList {} << false;
        QTest::newRow("pipe, table asked for")
            << "pipe" << QStringList { "--format", "table" } << true;
    }

    void formatFollowsTheOutput()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, arguments);
        QFETCH(bool, table);
        StandInTraceroute tool(
            "echo 'traceroute to x (203.0.113.9), 30 hops max'\n"
            "printf ' 1  203.0.113.1  1 ms  1 ms\\n 2  203.0.113.9  2 ms  2 ms\\n'");
        QVERIFY(tool.isValid());
        const QStringList all = QStringList { "--netgeo",
            QStringLiteral("127.0.0.1:%1").arg(FakeNetGeo::closedPort()), "--report", "x" }
            + arguments;
        Outcome outcome;
        if (output == QStringLiteral("terminal")) {
            outcome = runOnTerminal(all, tool.environment());
        } else {
            RunOptions options;
            options.environment = tool.environment();
            if (output == QStringLiteral("file"))
                options.standardOutputFile = home->path() + QStringLiteral("/report");
            outcome = runHopscope(all, options);
            if (output == QStringLiteral("file"))
                outcome.out = QString::fromUtf8(TestFiles::readFile(options.standardOutputFile));
        }
        QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.err + outcome.out));
        QCOMPARE(outcome.out.contains(QStringLiteral("Hop  Address")), table);
        QCOMPARE(outcome.out.contains(QStringLiteral("203.0.113.9\t")), !table);
    }

    // A trace that a router's mark stopped says what stopped it, on standard error and under
    // the table; a missing traceroute names the package to install.
    void routeEndInWords_data()
    {
        QTest::addColumn<QByteArray>("lastHop");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("onStandardError");
        QTest::newRow("!H") << QByteArray(" 2  203.0.113.2  3 ms !H  3 ms !H") << 3
                            << "host unreachable at hop 2" << true;
        QTest::newRow("!N") << QByteArray(" 2  203.0.113.2  3 ms !N  *") << 3
                            << "network unreachable at hop 2" << true;
        QTest::newRow("!X") << QByteArray(" 2  203.0.113.2  3 ms !X  3 ms !X") << 3
                            << "communication administratively prohibited at hop 2" << true;
        QTest::newRow("reached") << QByteArray(" 2  203.0.113.9  3 ms  3 ms") << 0
                                 << "x (203.0.113.9) reached at hop 2." << false;
        QTest::newRow("silent end")
            << QByteArray(" 2  * *") << 3 << "x (203.0.113.9) not reached." << false;
        // No traceroute on PATH at all.
        QTest::newRow("no traceroute")
            << QByteArray() << 1
            << "traceroute is not installed: install the Debian package traceroute" << true;
    }

    void routeEndInWords()
    {
        QFETCH(QByteArray, lastHop);
        QFETCH(int, exitCode);
        QFETCH(QString, words);
        QFETCH(bool, onStandardError);
        StandInTraceroute tool("echo 'traceroute to x (203.0.113.9), 30 hops max'\n"
                               "printf ' 1  203.0.113.1  1 ms  1 ms\\n"
            + lastHop + "\\n'");
        QVERIFY(tool.isValid());
        RunOptions options;
        options.environment = tool.environment();
        if (lastHop.isEmpty()) {
            QVERIFY(QDir().mkpath(home->path() + "/empty"));
            options.environment.insert(QStringLiteral("PATH"), home->path() + "/empty");
        }
        const Outcome outcome = runHopscope(
            { "--netgeo", QStringLiteral("127.0.0.1:%1").arg(FakeNetGeo::closedPort()), "--report",
                "x", "--format", "table" },
            options);
        QCOMPARE(outcome.exitCode, exitCode);
        const QStringList lines = outcome.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty() && lines.last().contains(words), qPrintable(outcome.out));
        const QStringList said = outcome.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(said.filter(QStringLiteral("hopscope: ") + words).size(), onStandardError ? 1 : 0);
        QVERIFY2(onStandardError || !outcome.err.contains(QStringLiteral("unreachable")),
            qPrintable(outcome.err));
    }

    // The watch's table names the unit of its times and has the last cycle's time.
    void watchTableColumns()
    {
        const QString count = home->path() + "/cycles";
        StandInTraceroute tool("if [ -e '" + count.toUtf8()
            + "' ]; then printf ' 1  203.0.113.1  7 ms  5 ms\\n'\n"
              "else touch '"
            + count.toUtf8() + "'; printf ' 1  203.0.113.1  1 ms  1 ms\\n'; fi");
        QVERIFY(tool.isValid());
        RunOptions options;
        options.environment = tool.environment();
        const Outcome outcome = runHopscope(
            { "--netgeo", QStringLiteral("127.0.0.1:%1").arg(FakeNetGeo::closedPort()), "--report",
                "x", "--format", "table", "--cycles", "2", "--interval", "0.1" },
            options);
        QVERIFY2(outcome.exitCode == 3, qPrintable(outcome.err));
        const QStringList lines = outcome.out.split(QLatin1Char('\n'));
        QVERIFY(lines.size() > 2);
        const QRegularExpression gap(QStringLiteral("\\s{2,}"));
        const QStringList heading = lines.at(0).trimmed().split(gap);
        const QStringList row = lines.at(1).trimmed().split(gap);
        const QList<std::pair<QString, QString>> expected
            = { { "Sent", "4" }, { "Last ms", "5.000" }, { "Avg ms", "3.500" },
                  { "Best ms", "1.000" }, { "Worst ms", "7.000" } };
        for (const auto& [column, value] : expected) {
            QVERIFY2(heading.contains(column), qPrintable(lines.at(0)));
            QCOMPARE(row.value(heading.indexOf(column)), value);
        }
        QVERIFY2(heading.contains(QStringLiteral("Jitter ms")), qPrintable(lines.at(0)));
    }

    // The data's version stamp comes from outside: --version prints it without its controls.
    void versionStampIsPlain()
    {
        const QString csv = home->path() + "/owners.csv";
        QVERIFY(TestFiles::writeFile(
            csv, "8.8.8.0,8.8.8.255,15169,Google LLC\n198.51.100.0,198.51.100.255,64500,Net\n"));
        const QString index = OwnerDatabase::userIndexFile();
        QVERIFY(QDir().mkpath(QFileInfo(index).absolutePath()));
        QVERIFY(TestFiles::writeFile(home->path() + "/owners6.csv", ""));
        // The stamp holds an escape sequence that sets a terminal's title, ended by a bell, and
        // then a direction override. Escape, bell and override each become a space, which is why
        // two spaces stand before "gnp." in the expected text.
        const Expected<void> built = OwnerIndex::build(csv, home->path() + "/owners6.csv", index,
            QStringLiteral("2026-01\x1b]0;owned\x07\u202Egnp."));
        QVERIFY2(built, qPrintable(built.error()));
        // The user's copy of the places: the installed files under a stamp of their own.
        const QString installed = QFileInfo(GeoDatabase::find().ipv4).absolutePath();
        HOPSCOPE_REQUIRE(QFile::exists(GeoDatabase::find().ipv4),
            QStringLiteral("the place data are not installed (tools/fetch_geodb.sh)"));
        const QString user = GeoDatabase::userFolder();
        QVERIFY(QDir().mkpath(user));
        // Links are enough, because the files' content is not changed. Only the version file is
        // new, so the stamp printed has to come from the user's folder.
        for (const char* name : { GeoDatabase::kIpv4FileName, GeoDatabase::kIpv6FileName })
            QVERIFY(QFile::link(installed + '/' + name, user + '/' + name));
        QVERIFY(TestFiles::writeFile(user + "/dbip-city-mmdb.version",
            QStringLiteral("3.1\x1b[2J\u202E\u009B1\n").toUtf8()));
        const Outcome outcome = runHopscope({ "--version" });
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(outcome.out.contains(QStringLiteral("version 2026-01 ]0;owned  gnp.")),
            qPrintable(outcome.out));
        QVERIFY2(outcome.out.contains(QStringLiteral("Places: %1, version 3.1 [2J  1\n").arg(user)),
            qPrintable(outcome.out));
        // Line ends are the one kind of control the output may contain. The override is not in
        // this category; the exact texts above cover it.
        QVERIFY(!hasControlCharacter(QString(outcome.out).remove(QLatin1Char('\n'))));
    }

    // A map that meets a full disk leaves no file behind, and the reason is one line.
    void mapOnAFullDisk()
    {
        // A small file system of its own, 262144 bytes, can be filled up without touching the
        // machine's real disk.
        TmpfsMount disk(home->path() + "/disk", 256 * 1024);
        HOPSCOPE_REQUIRE(disk.unavailable().isEmpty(), disk.unavailable());
        // Fills the disk before the run, so the map meets a folder that exists and has no room.
        QVERIFY(disk.fill());
        StandInTraceroute tool("printf ' 1  203.0.113.1  1 ms  1 ms\\n'");
        QVERIFY(tool.isValid());
        RunOptions options;
        options.environment = tool.environment();
        const QString map = disk.folder() + "/route.png";
        const Outcome outcome = runHopscope(
            { "--netgeo", QStringLiteral("127.0.0.1:%1").arg(FakeNetGeo::closedPort()), "--report",
                "x", "--map", map },
            options);
        QCOMPARE(outcome.exitCode, 1);
        // Hidden files are listed too, so a half-written temporary file with a leading dot would
        // show. The filler is the one file allowed.
        QCOMPARE(QDir(disk.folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { ".filler" });
        const QStringList said = outcome.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Standard error may also speak of the refused lookups, so only lines with "map" are
        // compared. There must be exactly one, with the system's own reason.
        QCOMPARE(said.filter(QStringLiteral("map")),
            QStringList { QStringLiteral("hopscope: cannot write the map to %1: No space left on "
                                         "device")
                              .arg(map) });
        // The image library must not add its own words to the program's message.
        QVERIFY2(!outcome.err.contains(QStringLiteral("libpng")), qPrintable(outcome.err));
        // The rows are printed all the same.
        QVERIFY(outcome.out.startsWith(QStringLiteral("203.0.113.1\t")));
    }

    // A tool that lists hops and then fails: the rows are printed, its words go to standard
    // error, and the exit status says it could not trace.
    void toolFailingAfterHops()
    {
        // Prints one good hop, then a complaint on standard error, and ends with status 1, like a
        // traceroute that loses its network half way.
        StandInTraceroute tool("printf ' 1  203.0.113.1  1 ms  1 ms\\n'\n"
                               "echo 'send failed: Network is unreachable' >&2\nexit 1");
        QVERIFY(tool.isValid());
        RunOptions options;
        options.environment = tool.environment();
        const Outcome outcome = runHopscope(
            { "--netgeo", QStringLiteral("127.0.0.1:%1").arg(FakeNetGeo::closedPort()), "--report",
                "x" },
            options);
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY(outcome.out.startsWith(QStringLiteral("203.0.113.1\t")));
        QVERIFY2(outcome.err.contains(QStringLiteral("send failed: Network is unreachable")),
            qPrintable(outcome.err));
    }

    // Bad arguments are found before anything is traced.
    void unwritableMapStopsBeforeTracing()
    {
        const QString marker = home->path() + "/traced";
        StandInTraceroute tool(QByteArray("touch '") + marker.toUtf8() + "'");
        QVERIFY(tool.isValid());
        RunOptions options;
        options.environment = tool.environment();
        const Outcome outcome = runHopscope(
            { "--report", "x", "--map", home->path() + "/no/such/folder.png" }, options);
        QCOMPARE(outcome.exitCode, 2);
        QVERIFY(!QFile::exists(marker));
        // The same tool does run when the arguments are good.
        runHopscope({ "--report", "x" }, options);
        QVERIFY(QFile::exists(marker));
    }

    // A router that answers host-unreachable ends the trace short of its destination: the
    // rows are printed all the same, the record and standard error say so, and the exit
    // status is 3.
    void unreachedDestinationExitsThree()
    {
        const QString unavailable = TestEnvironment::namespacesUnavailable();
        HOPSCOPE_REQUIRE(unavailable.isEmpty(), unavailable);
        RouterChain chain({ RouterChain::Hop::Public, RouterChain::Hop::Public });
        chain.setDestinationUnreachable(true);
        QString error;
        QVERIFY2(chain.build(&error), qPrintable(error));
        QVERIFY2(chain.enterClient(&error), qPrintable(error));
        const QStringList common
            = { "--netgeo", QStringLiteral("127.0.0.1:%1").arg(FakeNetGeo::closedPort()),
                  "--report", chain.destination() };
        const Outcome tsv = runHopscope(common);
        const Outcome json = runHopscope(common + QStringList { "--format", "json" });
        chain.leaveClient();

        QCOMPARE(tsv.exitCode, 3);
        QStringList listed;
        for (const QString& line : tsv.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            listed.append(line.section(QLatin1Char('\t'), 0, 0));
        QCOMPARE(listed, chain.hopAddresses());
        QVERIFY2(tsv.err.contains(QStringLiteral("hopscope: host unreachable at hop %1\n")
                                      .arg(chain.hopAddresses().size())),
            qPrintable(tsv.err));
        QCOMPARE(json.exitCode, 3);
        const QJsonObject record = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QVERIFY(!record.value("reached").toBool());
        QCOMPARE(record.value("exit_status").toInt(), 0);
        const QJsonArray hops = record.value("hops").toArray();
        QCOMPARE(hops.size(), chain.hopAddresses().size());
        const QJsonArray lastProbes = hops.last().toObject().value("probes").toArray();
        for (const QJsonValue& probe : lastProbes)
            QCOMPARE(probe.toObject().value("annotation").toString(), QStringLiteral("!H"));
        // The server refused every lookup; the report says how many hops went without.
        QCOMPARE(record.value("unanswered_lookups").toInt(), int(chain.hopAddresses().size()));
        QVERIFY2(tsv.err.contains(QStringLiteral("2 hops got no answer")), qPrintable(tsv.err));
    }

    // A watch over a router that drops every other answer shows its loss, cycle after cycle:
    // paced by the real mtr-packet (one probe per TTL a cycle) or, without it on PATH, by
    // whole traces of the real traceroute (two probes per hop), with one word about that.
    void watchShowsLoss_data()
    {
        QTest::addColumn<bool>("engine");
        QTest::addColumn<QString>("engineName");
        QTest::addColumn<int>("probesPerCycle");
        QTest::newRow("mtr-packet") << true << "mtr-packet" << 1;
        QTest::newRow("traceroute without mtr-packet") << false << "traceroute" << 2;
    }

    void watchShowsLoss()
    {
        QFETCH(bool, engine);
        QFETCH(QString, engineName);
        QFETCH(int, probesPerCycle);
        const QString unavailable = TestEnvironment::namespacesUnavailable();
        HOPSCOPE_REQUIRE(unavailable.isEmpty(), unavailable);
        HOPSCOPE_REQUIRE(!engine || !FlowDiamond::realEngine().isEmpty(),
            QStringLiteral("needs mtr-packet (Debian package mtr-tiny)"));
        RouterChain chain(
            { RouterChain::Hop::Public, RouterChain::Hop::Lossy, RouterChain::Hop::Public });
        QString error;
        QVERIFY2(chain.build(&error), qPrintable(error));
        // The classic run's PATH holds traceroute alone.
        QTemporaryDir bin;
        QVERIFY(QFile::link(QStandardPaths::findExecutable(QStringLiteral("traceroute")),
            bin.filePath(QStringLiteral("traceroute"))));
        RunOptions options;
        if (!engine)
            options.environment.insert(QStringLiteral("PATH"), bin.path());
        QVERIFY2(chain.enterClient(&error), qPrintable(error));
        const Outcome json = runHopscope(
            { "--netgeo", QStringLiteral("127.0.0.1:%1").arg(FakeNetGeo::closedPort()), "--report",
                chain.destination(), "--cycles", "4", "--interval", "0.1", "--format", "json" },
            options);
        chain.leaveClient();
        QCOMPARE(json.exitCode, 0);
        QCOMPARE(json.err.contains(QStringLiteral("mtr-packet is not installed")), !engine);
        const QJsonObject record = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(record.value("engine").toString(), engineName);
        QCOMPARE(record.value("cycles").toInt(), 4);
        const QJsonArray hops = record.value("hops").toArray();
        QCOMPARE(hops.size(), 4);
        const QJsonObject lossy = hops.at(1).toObject().value("statistics").toObject();
        QCOMPARE(lossy.value("sent").toInt(), 4 * probesPerCycle);
        QCOMPARE(lossy.value("loss_pct").toDouble(), 50.0);
        const QJsonObject steady = hops.at(0).toObject().value("statistics").toObject();
        QCOMPARE(steady.value("sent").toInt(), 4 * probesPerCycle);
        QCOMPARE(steady.value("answered").toInt(), 4 * probesPerCycle);
        QVERIFY(steady.value("jitter_ms").isDouble());
    }

    // Every report names each hop's owner from the offline database.
    void ownersInTheReports()
    {
        HOPSCOPE_REQUIRE(QFile::exists(QCoreApplication::applicationDirPath()
                             + QStringLiteral("/../share/hopscope/owners/owners.idx")),
            QStringLiteral("the owner data are not installed (tools/fetch_asn.sh)"));
        // The header names the address behind x, and the second hop has that same address, so the
        // destination counts as reached and the status is 0.
        StandInTraceroute tool("echo 'traceroute to x (8.8.8.8), 30 hops max'\n"
                               "printf ' 1  192.0.2.1  1 ms  1 ms\\n 2  8.8.8.8  2 ms  2 ms\\n'");
        QVERIFY(tool.isValid());
        RunOptions options;
        options.environment = tool.environment();
        const Outcome json = runHopscope({ "--report", "x", "--format", "json" }, options);
        QCOMPARE(json.exitCode, 0);
        const QJsonArray hops
            = QJsonDocument::fromJson(json.out.toUtf8()).object().value("hops").toArray();
        QCOMPARE(hops.size(), 2);
        QVERIFY(hops.at(0).toObject().value("owner").isNull());
        const QJsonObject owner = hops.at(1).toObject().value("owner").toObject();
        QCOMPARE(owner.value("as_number").toInt(), 15169);
        QVERIFY(!owner.value("organisation").toString().isEmpty());
        const Outcome table = runHopscope({ "--report", "x", "--format", "table" }, options);
        // The table puts AS before the number, while CSV gives the bare number as a field of its
        // own.
        QVERIFY2(table.out.contains(QStringLiteral("AS15169")), qPrintable(table.out));
        const Outcome csv = runHopscope({ "--report", "x", "--format", "csv" }, options);
        QVERIFY2(csv.out.contains(QStringLiteral(",15169,")), qPrintable(csv.out));
    }

    // A report that cannot be written (a full disk) fails with a message.
    void fullDiskFails()
    {
        const StandInTraceroute tool(kLoopbackTool);
        RunOptions full = withLoopbackTool(tool);
        full.standardOutputFile = QStringLiteral("/dev/full");
        const Outcome outcome = runHopscope({ "--report", "127.0.0.1" }, full);
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.contains(QStringLiteral("cannot write the report")),
            qPrintable(outcome.err));
    }

    // The real traceroute over namespace routers, the hops' names from a DNS server of the
    // test's own in the client's namespace, which the report finds through /etc/resolv.conf
    // as `ip netns exec` shows it there. A name's airport code places its hop where the
    // times and the database's country allow it, and only there; a name with control
    // characters is printed cleaned; a silent server leaves the names empty.
    void namesOverRouterChain_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("answering") << false;
        QTest::newRow("silent") << true;
    }

    void namesOverRouterChain()
    {
        QFETCH(bool, silent);
        const QString unavailable = TestEnvironment::namespacesUnavailable();
        HOPSCOPE_REQUIRE(unavailable.isEmpty(), unavailable);
        RouterChain chain(
            { RouterChain::Hop::Public, RouterChain::Hop::Public, RouterChain::Hop::Public });
        QString error;
        QVERIFY2(chain.build(&error), qPrintable(error));
        const QString resolverFolder = "/etc/netns/" + chain.clientNamespace();
        QVERIFY(QDir().mkpath(resolverFolder));
        const auto removeResolver
            = qScopeGuard([&resolverFolder] { QDir(resolverFolder).removeRecursively(); });
        QVERIFY(TestFiles::writeFile(resolverFolder + "/resolv.conf", "nameserver 127.0.0.1\n"));
        QVERIFY2(chain.enterClient(&error), qPrintable(error));

        const QStringList hops = chain.hopAddresses();
        QCOMPARE(hops.size(), 4);
        StandInDns dns;
        QString why;
        QVERIFY2(dns.listen(QStringLiteral("127.0.0.1"), 53, &why), qPrintable(why));
        dns.setSilent(silent);
        dns.setName(hops[0], "ae-1.r01.lhr2.uk.example.net");
        dns.setName(hops[1], "be-2.man1.example.net");
        dns.setName(hops[2], "evil\x1b[31m.example.net");
        // The database puts the first hop in Manchester; the others where Heathrow is, so
        // that the first one's name fits the times of a route inside one machine, and the
        // second one's (Manchester) does not.
        FakeNetGeo server;
        server.reply = [&hops](const QString& target) {
            const bool first = target == hops[0];
            return QList<QByteArray> { placeReply(target,
                { first ? "Manchester" : "London", "", "GB", first ? "53.3537" : "51.4706",
                    first ? "-2.27495" : "-0.461941" }) };
        };

        const QStringList arguments = { "netns", "exec", chain.clientNamespace(), "env", "-u",
            "HOPSCOPE_RESOLV_CONF", QCoreApplication::applicationDirPath() + "/hopscope",
            "--netgeo", QStringLiteral("127.0.0.1:%1").arg(server.port()), "--report",
            chain.destination(), "--names" };
        RunOptions options;
        options.program = QStringLiteral("ip");
        const Outcome json = runHopscope(arguments + QStringList { "--format", "json" }, options);
        const Outcome table = runHopscope(arguments + QStringList { "--format", "table" }, options);
        chain.leaveClient();
        QCOMPARE(json.exitCode, 0);
        QCOMPARE(table.exitCode, 0);

        const QJsonArray reported
            = QJsonDocument::fromJson(json.out.toUtf8()).object().value("hops").toArray();
        QCOMPARE(reported.size(), 4);
        QStringList names;
        for (const QJsonValue& hop : reported)
            names.append(hop.toObject().value("name").toString());
        const QJsonObject first = reported.at(0).toObject().value("location").toObject();
        const QJsonObject second = reported.at(1).toObject().value("location").toObject();
        if (silent) {
            QCOMPARE(names, QStringList({ "", "", "", "" }));
            QCOMPARE(first.value("source").toString(), QStringLiteral("NetGeo"));
            QVERIFY(!table.out.contains("example.net"));
            return;
        }
        QCOMPARE(names,
            QStringList({ "ae-1.r01.lhr2.uk.example.net", "be-2.man1.example.net",
                "evil\\027[31m.example.net", "" }));
        QCOMPARE(first.value("source").toString(), QStringLiteral("name"));
        QCOMPARE(first.value("city").toString(), QStringLiteral("London"));
        QCOMPARE(first.value("country").toString(), QStringLiteral("GB"));
        QCOMPARE(
            first.value("reason").toString(), QStringLiteral("the name's lhr2 is London Heathrow"));
        const QJsonObject database
            = reported.at(0).toObject().value("database_location").toObject();
        QCOMPARE(database.value("city").toString(), QStringLiteral("Manchester"));
        QCOMPARE(database.value("source").toString(), QStringLiteral("NetGeo"));
        // Manchester is ruled out by the times: its hop keeps the database's place.
        QCOMPARE(second.value("source").toString(), QStringLiteral("NetGeo"));
        QVERIFY(reported.at(1).toObject().value("database_location").isNull());
        QVERIFY(second.value("reason").isNull());

        QVERIFY2(table.out.contains("ae-1.r01.lhr2.uk.example.net"), qPrintable(table.out));
        QVERIFY(table.out.contains("hop 1: the name's lhr2 is London Heathrow"));
        QVERIFY(!table.out.contains(QChar(0x1b)));
    }

    // The real traceroute over routers in namespaces, a NetGeo server in the same namespace:
    // every listed hop carries the location the server gave for it.
    void reportOverRouterChainWithNetGeo()
    {
        const QString unavailable = TestEnvironment::namespacesUnavailable();
        HOPSCOPE_REQUIRE(unavailable.isEmpty(), unavailable);
        RouterChain chain({ RouterChain::Hop::Public, RouterChain::Hop::Private10,
            RouterChain::Hop::Silent, RouterChain::Hop::Public });
        QString error;
        QVERIFY2(chain.build(&error), qPrintable(error));
        QVERIFY2(chain.enterClient(&error), qPrintable(error));

        // Sockets made now live in the client's namespace, as does the report started below.
        FakeNetGeo server;
        QStringList expected;
        QHash<QString, QStringList> places;
        int n = 0;
        for (const QString& hop : chain.hopAddresses()) {
            if (hop == QStringLiteral("*") || hop.startsWith(QStringLiteral("10.")))
                continue;
            ++n;
            places.insert(hop,
                { QStringLiteral("City%1").arg(n), QString::number(10 + 5 * n),
                    QString::number(20 + 20 * n) });
            expected.append(QStringList {
                hop, "", places[hop][0], "TESTSTATE", "XX", places[hop][1], places[hop][2] }
                                .join(QLatin1Char('\t')));
        }
        server.reply = [&](const QString& target) {
            const QStringList place = places.value(target, { "Unknown", "0", "0" });
            return QList<QByteArray> { locationReply(target, place[0], place[1], place[2]) };
        };

        const QStringList common = { "--netgeo", QStringLiteral("127.0.0.1:%1").arg(server.port()),
            "--report", chain.destination() };
        const Outcome tsv
            = runHopscope(common + QStringList { "--map", home->path() + "/route.png" });
        const Outcome json = runHopscope(common + QStringList { "--format", "json" });
        const Outcome csv = runHopscope(common + QStringList { "--format", "csv" });
        chain.leaveClient();
        QCOMPARE(tsv.exitCode, 0);
        QCOMPARE(tsv.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
        QCOMPARE(server.targets.size(), 3 * expected.size());

        // The complete record: every hop line with its number and probes, listed or not.
        QCOMPARE(json.exitCode, 0);
        QJsonParseError parsed;
        const QJsonObject record = QJsonDocument::fromJson(json.out.toUtf8(), &parsed).object();
        QVERIFY2(parsed.error == QJsonParseError::NoError, qPrintable(parsed.errorString()));
        QCOMPARE(record.value("destination").toString(), chain.destination());
        QCOMPARE(record.value("resolved_address").toString(), chain.destination());
        // A complete record: when it was traced, and from where (the client's own address).
        QCOMPARE(record.value("source_address").toString(), chain.clientAddress());
        const QDateTime started
            = QDateTime::fromString(record.value("started").toString(), Qt::ISODate);
        const QDateTime ended
            = QDateTime::fromString(record.value("ended").toString(), Qt::ISODate);
        QVERIFY(record.value("started").toString().endsWith(QLatin1Char('Z')));
        QVERIFY(started.isValid() && ended.isValid() && started <= ended);
        QVERIFY(qAbs(started.secsTo(QDateTime::currentDateTimeUtc())) < 600);
        QVERIFY(record.value("vantage").isNull());
        QVERIFY(record.value("reached").toBool());
        QCOMPARE(record.value("exit_status").toInt(), 0);
        const QJsonArray hops = record.value("hops").toArray();
        const QStringList hopAddresses = chain.hopAddresses();
        QCOMPARE(hops.size(), hopAddresses.size());
        for (qsizetype i = 0; i < hops.size(); ++i) {
            const QJsonObject hop = hops.at(i).toObject();
            const QString address = hopAddresses.at(i);
            const bool silent = address == QStringLiteral("*");
            const bool listed = places.contains(address);
            QCOMPARE(hop.value("number").toInt(), int(i) + 1);
            QCOMPARE(hop.value("listed").toBool(), listed);
            QCOMPARE(hop.value("loss_pct").toDouble(), silent ? 100.0 : 0.0);
            const QJsonArray probes = hop.value("probes").toArray();
            QCOMPARE(probes.size(), 2);
            for (const QJsonValue& probe : probes) {
                const QJsonObject p = probe.toObject();
                QCOMPARE(p.value("address").toString(), silent ? QString() : address);
                QCOMPARE(p.value("rtt_ms").isDouble(), !silent);
            }
            if (!listed) {
                QVERIFY(hop.value("location").isNull());
                continue;
            }
            const QJsonObject location = hop.value("location").toObject();
            QCOMPARE(location.value("city").toString(), places[address][0]);
            QCOMPARE(location.value("latitude").toDouble(), places[address][1].toDouble());
            QCOMPARE(location.value("longitude").toDouble(), places[address][2].toDouble());
            QCOMPARE(location.value("source").toString(), QStringLiteral("NetGeo"));
        }

        // The places are thousands of km apart, the routers answer within a millisecond, and
        // nothing tells which places are wrong: the speed-of-light check doubts none of them, and
        // says of each that it or another is misplaced.
        int undecided = 0;
        for (const QJsonValue& value : hops) {
            const QJsonObject hop = value.toObject();
            QVERIFY(!hop.value("doubtful").toBool());
            if (!hop.value("listed").toBool())
                continue;
            ++undecided;
            const QString reason = hop.value("doubt_reason").toString();
            QVERIFY2(QRegularExpression(QStringLiteral("^one of hops \\d+ and \\d+ is misplaced$"))
                         .match(reason)
                         .hasMatch(),
                qPrintable(reason));
        }
        QCOMPARE(undecided, expected.size());

        // CSV: a header and one record per hop, each with the header's fields.
        QCOMPARE(csv.exitCode, 0);
        const QStringList records = csv.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(records.size(), hopAddresses.size() + 1);
        const QStringList header = csvFields(records.first());
        QCOMPARE(header.first(), QStringLiteral("hop"));
        for (qsizetype i = 1; i < records.size(); ++i) {
            const QStringList fields = csvFields(records.at(i));
            QCOMPARE(fields.size(), header.size());
            QCOMPARE(fields.at(header.indexOf("hop")), QString::number(i));
            QCOMPARE(fields.at(header.indexOf("listed")),
                places.contains(hopAddresses.at(i - 1)) ? QStringLiteral("yes")
                                                        : QStringLiteral("no"));
        }

        // The map as the canvas shows it, with the route in yellow.
        QVERIFY2(QFile::exists(home->path() + "/route.png"), qPrintable(tsv.err));
        const QImage map(home->path() + "/route.png");
        QCOMPARE(map.size(), QSize(530, 360));
        int yellow = 0;
        for (int y = 0; y < map.height(); ++y)
            for (int x = 0; x < map.width(); ++x)
                yellow += map.pixel(x, y) == qRgb(255, 255, 0);
        QVERIFY2(yellow > 40, qPrintable(QString::number(yellow)));
    }
};

QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
