/*
 * Runs the installed traceroute through chains of routers and checks its printout against what
 * each chain predicts. A data row gives the kinds of hop, the address family and whether the
 * destination is unreachable, and the test builds a RouterChain from it. The tool runs between
 * enterClient() and leaveClient(); parsing and checking come after. Each printed line becomes an
 * address or "*", and the resulting list has to equal the chain's own.
 */
#include "RouterChain.h"
#include "TestEnvironment.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

// The router chain against the real traceroute: what the chain says traceroute prints is what
// it prints, line by line.
class TestRouterChain : public QObject {
    Q_OBJECT

private slots:
    void tracerouteSeesTheChain_data()
    {
        using Hop = RouterChain::Hop;
        QTest::addColumn<QList<Hop>>("hops");
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<bool>("unreachable");

        // A silent and a private hop between two public ones bring out both kinds of line, an
        // address and "* *", in a single trace.
        const QList<Hop> mixed { Hop::Public, Hop::Silent, Hop::Private10, Hop::Public };
        QTest::newRow("IPv4, destination reached") << mixed << false << false;
        QTest::newRow("IPv4, host unreachable") << mixed << false << true;
        // Only its time-exceeded messages are dropped, so it still says "unreachable".
        QTest::newRow("IPv4, host unreachable at a silent router")
            << QList<Hop> { Hop::Public, Hop::Silent } << false << true;
        QTest::newRow("IPv6, destination reached") << mixed << true << false;
        QTest::newRow("IPv6, address unreachable") << mixed << true << true;
    }

    void tracerouteSeesTheChain()
    {
        QFETCH(QList<RouterChain::Hop>, hops);
        QFETCH(bool, ipv6);
        QFETCH(bool, unreachable);
        const QString unavailable = TestEnvironment::namespacesUnavailable();
        HOPSCOPE_REQUIRE(unavailable.isEmpty(), unavailable);
        // IPv4 rows pass on the first operand, so they don't depend on the kernel having IPv6.
        HOPSCOPE_REQUIRE(!ipv6 || QFileInfo::exists(QStringLiteral("/proc/sys/net/ipv6")),
            QStringLiteral("IPv6 is disabled in this kernel"));
        // Given a list of directories, findExecutable() searches those instead of PATH, so the
        // sbin ones count even where a user's PATH lacks them.
        const QString traceroute = QStandardPaths::findExecutable(QStringLiteral("traceroute"),
            { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"),
                QStringLiteral("/bin") });
        HOPSCOPE_REQUIRE(
            !traceroute.isEmpty(), QStringLiteral("needs traceroute (Debian package traceroute)"));

        RouterChain chain(hops);
        chain.setIpv6(ipv6);
        chain.setDestinationUnreachable(unreachable);
        QString error;
        QVERIFY2(chain.build(&error), qPrintable(error));
        QVERIFY2(chain.enterClient(&error), qPrintable(error));
        QProcess process;
        // Two probes per hop ("-q 2") give the two time columns that the patterns below expect,
        // and "-n" keeps host names out of the address column.
        process.start(traceroute,
            { QStringLiteral("-q"), QStringLiteral("2"), QStringLiteral("-n"), QStringLiteral("--"),
                chain.destination() });
        // The result is only stored here: a failing QVERIFY2 returns from the function at once and
        // would skip leaveClient().
        const bool finished = process.waitForFinished(60000);
        chain.leaveClient();
        QVERIFY2(finished, "traceroute did not finish within a minute");
        const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        qDebug().noquote() << "traceroute exit status" << process.exitCode() << "printed:\n"
                           << output << errors;
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // An unreachable host ends the trace as a reached one does, not as a failure.
        QCOMPARE(process.exitCode(), 0);

        QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        // With the heading taken off, index i in the list is the line of hop i + 1.
        const QString heading = lines.takeFirst();
        QVERIFY2(
            heading.startsWith(QStringLiteral("traceroute to %1 (%1), ").arg(chain.destination())),
            qPrintable(heading));
        // "N  ADDRESS  T ms  T ms", each time with "!H" when unreachable, or "N  * *".
        static const QRegularExpression answered(
            QStringLiteral(R"(^\s*(\d+)  (\S+)  \d+\.\d+ ms( !H)?  \d+\.\d+ ms( !H)?$)"));
        static const QRegularExpression unanswered(QStringLiteral(R"(^\s*(\d+)  \* \*$)"));
        QStringList addresses;
        QList<int> unreachableLines;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString& line = lines.at(i);
            QRegularExpressionMatch match = answered.match(line);
            if (match.hasMatch()) {
                addresses.append(match.captured(2));
                // Both probes of a hop have to agree: two "!H" or none.
                QCOMPARE(match.captured(3), match.captured(4));
                if (!match.captured(3).isEmpty())
                    unreachableLines.append(static_cast<int>(i));
            } else {
                match = unanswered.match(line);
                QVERIFY2(match.hasMatch(), qPrintable(line));
                addresses.append(QStringLiteral("*"));
            }
            // Whichever pattern matched, group 1 is the hop number, so a skipped or repeated hop
            // fails here.
            QCOMPARE(match.captured(1).toInt(), i + 1);
        }
        QCOMPARE(addresses, chain.hopAddresses());
        if (unreachable) {
            // The last router reports the failure, so the destination gets no line of its own:
            // four hops give four lines, with "!H" only at index 3. That router shows its address
            // even if it is a silent one.
            QCOMPARE(addresses.size(), hops.size());
            QCOMPARE(unreachableLines, QList<int> { static_cast<int>(hops.size()) - 1 });
            QVERIFY(!addresses.contains(chain.destination()));
            QVERIFY(addresses.last() != QStringLiteral("*"));
        } else {
            // A reached destination adds a line after the routers: four hops give five lines.
            QCOMPARE(addresses.size(), hops.size() + 1);
            QCOMPARE(addresses.last(), chain.destination());
            QVERIFY(unreachableLines.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestRouterChain)
#include "tst_routerchain.moc"
