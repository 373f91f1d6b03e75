#include "FakeNetGeo.h"
#include "RouterChain.h"
#include "TempHome.h"
#include "TestEnvironment.h"
#include "core/cli/CommandLine.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome runHopscope(const QStringList& arguments, int timeoutMs = 60000)
{
    QProcess process;
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/hopscope"), arguments);
    Outcome outcome;
    if (!process.waitForFinished(timeoutMs)) {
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

// A NetGeo reply with made-up values for a target, in the service's layout.
QByteArray locationReply(
    const QString& target, const QString& city, const QString& lat, const QString& lon)
{
    return QStringLiteral("<html><head><title>NetGeo</title></head><BODY>\n"
                          "TARGET:        %1<br>\nCITY:          %2<br>\n"
                          "STATE:         TESTSTATE<br>\nCOUNTRY:       XX<br>\n"
                          "LAT:           %3<br>\nLONG:          %4<br>\n</BODY></html>\n")
        .arg(target, city, lat, lon)
        .toUtf8();
}

bool haveTraceroute()
{
    return !QStandardPaths::findExecutable(QStringLiteral("traceroute")).isEmpty();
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
            << QStringList { "--report", "x", "--style", "8" } << int(A::Error) << "";
        QTest::newRow("pan too big")
            << QStringList { "--report", "x", "--pan", "101" } << int(A::Error) << "";
        QTest::newRow("pan not a number")
            << QStringList { "--report", "x", "--pan", "far" } << int(A::Error) << "";
        QTest::newRow("map without report")
            << QStringList { "--map", "m.png" } << int(A::Error) << "";
        QTest::newRow("port zero") << QStringList { "--netgeo", "host:0" } << int(A::Error) << "";
        QTest::newRow("unknown option") << QStringList { "--bogus" } << int(A::Error) << "";
        QTest::newRow("stray argument") << QStringList { "example.test" } << int(A::Error) << "";
        QTest::newRow("report without destination")
            << QStringList { "--report" } << int(A::Error) << "";
    }

    void parsing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(QString, destination);
        const CommandLine line = CommandLine::parse(QStringList { "hopscope" } + arguments);
        QCOMPARE(int(line.action), action);
        QCOMPARE(line.reportDestination, destination);
        QCOMPARE(line.error.isEmpty(), action != int(CommandLine::Action::Error));
    }

    void versionAndHelpCarryTheAttribution()
    {
        for (const char* option : { "--version", "--help" }) {
            const Outcome outcome = runHopscope({ QString::fromLatin1(option) });
            QCOMPARE(outcome.exitCode, 0);
            QVERIFY2(outcome.out.contains(QStringLiteral("IP Geolocation by DB-IP")),
                qPrintable(outcome.out));
            QVERIFY(outcome.out.contains(QStringLiteral("db-ip.com")));
        }
    }

    void badArgumentsExitTwoWithOneLine()
    {
        const Outcome outcome = runHopscope({ "--report", "x", "--style", "nine" });
        QCOMPARE(outcome.exitCode, 2);
        QCOMPARE(outcome.err.count(QLatin1Char('\n')), 1);
        QVERIFY(outcome.out.isEmpty());
    }

    void unresolvableDestinationExitsOne()
    {
        HOPSCOPE_REQUIRE(haveTraceroute(), QStringLiteral("traceroute is not installed"));
        const Outcome outcome = runHopscope({ "--report", "no-such-host.invalid" });
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.contains(QStringLiteral("Name or service not known")),
            qPrintable(outcome.err));
        QVERIFY(outcome.out.isEmpty());
    }

    // Without a database and without a server the report still runs, and says why the rows
    // have no locations.
    void noDatabaseSaysWhy()
    {
        HOPSCOPE_REQUIRE(haveTraceroute(), QStringLiteral("traceroute is not installed"));
        const Outcome outcome
            = runHopscope({ "--geo-db", home->path() + "/missing.mmdb", "--report", "127.0.0.1" });
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(
            outcome.err.contains(QStringLiteral("Geolocation: none")), qPrintable(outcome.err));
        QCOMPARE(outcome.out, QStringLiteral("127.0.0.1\t\t\t\t\t\t\n"));
        const Outcome help = runHopscope({ "--geo-db", home->path() + "/missing.mmdb", "--help" });
        QVERIFY(help.out.contains(QStringLiteral("Geolocation: none")));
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

        QProcess report;
        report.start(QCoreApplication::applicationDirPath() + QStringLiteral("/hopscope"),
            { "--netgeo", QStringLiteral("127.0.0.1:%1").arg(server.port()), "--report",
                chain.destination(), "--map", home->path() + "/route.png" });
        QTRY_VERIFY_WITH_TIMEOUT(report.state() == QProcess::NotRunning, 60000);
        chain.leaveClient();
        QCOMPARE(report.exitCode(), 0);
        const QString out = QString::fromUtf8(report.readAllStandardOutput());
        QCOMPARE(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
        QCOMPARE(server.targets.size(), expected.size());

        // The map as the canvas shows it, with the route in yellow.
        QVERIFY2(QFile::exists(home->path() + "/route.png"),
            qPrintable(QString::fromUtf8(report.readAllStandardError())));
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
