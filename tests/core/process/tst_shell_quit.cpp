#include "ProcessTree.h"
#include "StubbornTraceroute.h"

#include "core/process/Shell.h"

#include <QTest>

#include <memory>

#include <unistd.h>

using Leader = StubbornTraceroute::Leader;
Q_DECLARE_METATYPE(StubbornTraceroute::Leader)

// A command that will not go, and a quit of the program: every way of ending a shell ends the
// command's whole process group, the processes that ignore the hang-up and SIGTERM too.
class TestShellQuit : public QObject {
    Q_OBJECT

    static void startTool(Shell& shell, const StubbornTraceroute& tool, int mode)
    {
        shell.Mode = mode;
        shell.setGraceMilliseconds(100);
        shell.setEnvironment(tool.environment());
        shell.Execute(QStringLiteral("traceroute"),
            { QStringLiteral("-q"), QStringLiteral("2"), QStringLiteral("-n"), QStringLiteral("--"),
                QStringLiteral("127.0.0.1") });
    }

private slots:
    void stubbornGroupEnds_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<Leader>("leader");
        QTest::addColumn<QString>("how");
        const int pipe = Shell::Asynchronous;
        const int terminal = Shell::Interactive;
        QTest::newRow("pipe, Close") << pipe << Leader::IgnoresSignals << "Close";
        QTest::newRow("pipe, Close, only the child stays")
            << pipe << Leader::ObeysSignals << "Close";
        QTest::newRow("terminal, Close") << terminal << Leader::IgnoresSignals << "Close";
        QTest::newRow("terminal, Close, only the child stays")
            << terminal << Leader::ObeysSignals << "Close";
        QTest::newRow("pipe, closeAll") << pipe << Leader::IgnoresSignals << "closeAll";
        QTest::newRow("terminal, closeAll") << terminal << Leader::IgnoresSignals << "closeAll";
        QTest::newRow("terminal, shell destroyed")
            << terminal << Leader::IgnoresSignals << "destroyed";
    }

    void stubbornGroupEnds()
    {
        QFETCH(int, mode);
        QFETCH(Leader, leader);
        QFETCH(QString, how);
        StubbornTraceroute tool(leader);
        QVERIFY(tool.isValid());
        auto shell = std::make_unique<Shell>();
        startTool(*shell, tool, mode);
        QTRY_VERIFY(tool.hasStarted());
        QCOMPARE(tool.livingMembers().size(), 2);

        if (how == QStringLiteral("Close"))
            shell->Close();
        else if (how == QStringLiteral("closeAll"))
            Shell::closeAll();
        else
            shell.reset();

        QTRY_COMPARE_WITH_TIMEOUT(tool.livingMembers(), QList<qint64>(), 3000);
        // The tool itself was reaped: no zombie of it is left to this process.
        QVERIFY(!ProcessTree::childProcesses(::getpid()).contains(tool.group()));
        if (shell)
            QVERIFY(!shell->IsRunning());
    }

    // Every running shell is closed, a shell with nothing to run is left as it is and can
    // run a command afterwards.
    void closeAllReachesEveryShell()
    {
        StubbornTraceroute first;
        StubbornTraceroute second;
        QVERIFY(first.isValid() && second.isValid());
        Shell pipe;
        Shell terminal;
        Shell idle;
        startTool(pipe, first, Shell::Asynchronous);
        startTool(terminal, second, Shell::Interactive);
        QTRY_VERIFY(first.hasStarted() && second.hasStarted());

        Shell::closeAll();
        QTRY_COMPARE_WITH_TIMEOUT(first.livingMembers(), QList<qint64>(), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(second.livingMembers(), QList<qint64>(), 3000);
        QVERIFY(!pipe.IsRunning() && !terminal.IsRunning());

        idle.Mode = Shell::Blocking;
        idle.Execute(QStringLiteral("printf"), { QStringLiteral("still here") });
        QCOMPARE(idle.Result(), QByteArray("still here"));
    }
};

QTEST_GUILESS_MAIN(TestShellQuit)
#include "tst_shell_quit.moc"
