#include "StubbornTraceroute.h"
#include "TempHome.h"

#include "core/cli/CommandLine.h"
#include "core/cli/RouteReport.h"

#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>
#include <stdexcept>

#include <unistd.h>

// The report's ways to end early, with a trace tool running that ignores the hang-up and
// SIGTERM and a lookup waiting on a server that never answers: a signal, an error that
// escapes the event loop, and the program killed outright.
class TestReportQuit : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    // A NetGeo server that takes every connection and never answers.
    QTcpServer netgeo;
    QList<QPointer<QTcpSocket>> lookups;

    QString netgeoArgument() const
    {
        return QStringLiteral("127.0.0.1:%1").arg(netgeo.serverPort());
    }

    bool lookupWaiting() const
    {
        return !lookups.isEmpty() && lookups.last()
            && lookups.last()->state() == QAbstractSocket::ConnectedState;
    }

    // The built program, reporting on 127.0.0.1 with the stubborn tool.
    void startReport(QProcess& process, const StubbornTraceroute& tool)
    {
        process.setProcessEnvironment(tool.environment());
        // Whatever this test was started with, the program meets the signals' defaults.
        process.setChildProcessModifier([] {
            for (const int signal : { SIGTERM, SIGINT, SIGHUP })
                std::signal(signal, SIG_DFL);
        });
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/hopscope"),
            { QStringLiteral("--report"), QStringLiteral("127.0.0.1"), QStringLiteral("--netgeo"),
                netgeoArgument() });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(netgeo.listen(QHostAddress::LocalHost));
        connect(&netgeo, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = netgeo.nextPendingConnection())
                lookups.append(socket);
        });
    }

    void init()
    {
        home = std::make_unique<TempHome>();
        lookups.clear();
    }

    void cleanup() { home.reset(); }

    void signalEndsTheReport_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    // 128 + the signal's number, no report, and nothing of the tool's group left.
    void signalEndsTheReport()
    {
        QFETCH(int, signal);
        StubbornTraceroute tool;
        QVERIFY(tool.isValid());
        QProcess report;
        startReport(report, tool);
        QVERIFY(report.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(tool.hasStarted() && lookupWaiting(), 20000);

        QCOMPARE(::kill(pid_t(report.processId()), signal), 0);
        QTRY_COMPARE_WITH_TIMEOUT(report.state(), QProcess::NotRunning, 10000);
        QCOMPARE(report.exitStatus(), QProcess::NormalExit);
        QCOMPARE(report.exitCode(), 128 + signal);
        QCOMPARE(report.readAllStandardOutput(), QByteArray());
        QCOMPARE(tool.livingMembers(), QList<qint64>());
        // The report leaves the preferences alone.
        QCOMPARE(QDir(home->configFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // Killed, the program can stop nothing itself; the tool goes with it all the same.
    void killedReportTakesTheToolAlong()
    {
        StubbornTraceroute tool;
        QVERIFY(tool.isValid());
        QProcess report;
        startReport(report, tool);
        QVERIFY(report.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(tool.hasStarted(), 20000);
        const qint64 leader = tool.group();

        report.kill();
        QVERIFY(report.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(!tool.livingMembers().contains(leader), 5000);
        // What the tool started of its own can only be ended by the test.
        ::kill(-pid_t(leader), SIGKILL);
    }

    // An error that no handler catches ends the event loop: the tool and the lookup are
    // stopped before the report gives up with status 1.
    void errorAtTheTopStopsEverything()
    {
        StubbornTraceroute tool;
        QVERIFY(tool.isValid());
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", tool.environment().value(QStringLiteral("PATH")).toUtf8());
        const Expected<CommandLine> line
            = CommandLine::parse({ QStringLiteral("hopscope"), QStringLiteral("--report"),
                QStringLiteral("127.0.0.1"), QStringLiteral("--netgeo"), netgeoArgument() });
        QVERIFY2(line, qPrintable(line.error()));
        auto report = std::make_unique<RouteReport>(line.value());
        qputenv("PATH", path);

        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (tool.hasStarted() && lookupWaiting()) {
                poll.stop();
                throw std::runtime_error("thrown where no handler catches it");
            }
        });
        poll.start(5);
        QTimer failsafe;
        failsafe.setSingleShot(true);
        connect(&failsafe, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
        failsafe.start(20000);
        QCOMPARE(report->exec(), int(RouteReport::CouldNotTrace));

        // The report has sent SIGKILL to the tool's group; the kernel ends them soon after,
        // on a busy machine a little later than the report ends. Without the kill they would
        // live for ever: they ignore SIGTERM.
        QTRY_COMPARE_WITH_TIMEOUT(tool.livingMembers(), QList<qint64>(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(
            !lookups.last() || lookups.last()->state() == QAbstractSocket::UnconnectedState, 3000);
    }
};

int main(int argc, char** argv)
{
    // Qt's own event dispatcher: an exception leaves it sound for the next test.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    TestReportQuit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_report_quit.moc"
