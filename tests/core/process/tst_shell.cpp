/*
 * Runs real programs through Shell in blocking, pipe and pseudo-terminal mode and checks the
 * output, the exit code and what is left behind. Outside blocking mode most tests watch Completed
 * with a signal spy, call Execute, let the event loop run until the signal comes, and only then
 * judge the result. The tests for leftovers ask ProcessTree and /proc/self/fd, so they need Linux
 * and count for the whole test program: a child or descriptor that an earlier test leaked would
 * fail them too.
 */
#include "ProcessTree.h"
#include "core/process/Shell.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

// Listing the folder needs a descriptor of its own, which can be in the count, so compare two
// counts and do not read one as exact.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                   .size());
}

// A zombie counts as gone: it has ended, and a grandchild whose parent died is reaped by the
// process that adopts it, at a time no test controls.
bool processGone(qint64 pid)
{
    const char state = ProcessTree::processState(pid);
    return state == 0 || state == 'Z';
}

// Waits until the shell has printed a whole line that matches, and returns the output.
QByteArray waitForOutput(Shell& shell, const QByteArray& wanted, QByteArray* gathered)
{
    QElapsedTimer timer;
    timer.start();
    // Gives up after 5 seconds and returns what has come so far, so the caller has to check the
    // content itself.
    while (!gathered->contains(wanted) && timer.elapsed() < 5000) {
        // qWait keeps the event loop running between the reads, which a plain sleep would not.
        QTest::qWait(10);
        gathered->append(shell.ReadAll());
    }
    return *gathered;
}

} // namespace

class TestShell : public QObject {
    Q_OBJECT

private slots:
    void blockingModeGivesResult()
    {
        Shell shell;
        shell.Mode = Shell::Blocking;
        // printf receives a backslash and an n and makes the line feeds itself; its 4 bytes come
        // back as 6, since each line feed gains a carriage return.
        shell.Execute(QStringLiteral("printf"), { QStringLiteral("a\\nb\\n") });
        QCOMPARE(shell.Result(), QByteArray("a\r\nb\r\n"));
        QCOMPARE(shell.ExitCode(), 0);
        QVERIFY(!shell.IsRunning());
    }

    void linesEndInCarriageReturns_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("pipe") << int(Shell::Asynchronous);
        QTest::newRow("pseudo-terminal") << int(Shell::Interactive);
    }

    void linesEndInCarriageReturns()
    {
        QFETCH(int, mode);
        Shell shell;
        shell.Mode = mode;
        QByteArray output;
        // The pieces are joined unchecked, so the comparison below holds only if ReadAll hands out
        // each byte once.
        connect(&shell, &Shell::DataAvailable, &shell, [&] { output += shell.ReadAll(); });
        // Made before Execute, so that even a command that ends at once cannot slip past the spy.
        QSignalSpy completed(&shell, &Shell::Completed);
        // One line goes to standard error: both streams have to arrive as one, in the order they
        // were written.
        shell.Execute(QStringLiteral("sh"),
            { QStringLiteral("-c"), QStringLiteral("echo one; echo two >&2; exit 3") });
        QVERIFY(shell.IsRunning());
        QVERIFY(completed.wait(5000));
        QCOMPARE(completed.count(), 1);
        QCOMPARE(output, QByteArray("one\r\ntwo\r\n"));
        QCOMPARE(shell.ExitCode(), 3);
        QVERIFY(!shell.IsRunning());
    }

    // Shares the rows, so a mode added there is tested here too.
    void missingProgramSaysSo_data() { linesEndInCarriageReturns_data(); }

    void missingProgramSaysSo()
    {
        QFETCH(int, mode);
        Shell shell;
        shell.Mode = mode;
        QSignalSpy completed(&shell, &Shell::Completed);
        shell.Execute(QStringLiteral("no-such-program-here"));
        QVERIFY(completed.wait(5000));
        QVERIFY(shell.ReadAll().contains("no-such-program-here: command not found"));
        // 127 is the status a command interpreter gives for a command it cannot find.
        QCOMPARE(shell.ExitCode(), 127);
    }

    // The terminal echoes what is written; the program reads it as a line.
    void interactiveConversation()
    {
        Shell shell;
        shell.Mode = Shell::Interactive;
        shell.Execute(
            QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("read a; echo got:$a") });
        // Made after Execute without missing the signal: sh waits in read until WriteLine sends it
        // a line.
        QSignalSpy completed(&shell, &Shell::Completed);
        shell.WriteLine("hello");
        QVERIFY(completed.wait(5000));
        const QByteArray output = shell.ReadAll();
        QVERIFY2(output.contains("hello\r\n"), output.constData());
        QVERIFY2(output.contains("got:hello\r\n"), output.constData());
    }

    void asynchronousWrite()
    {
        Shell shell;
        shell.Mode = Shell::Asynchronous;
        shell.Execute(
            QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("read a; echo got:$a") });
        QSignalSpy completed(&shell, &Shell::Completed);
        shell.WriteLine("pipe");
        QVERIFY(completed.wait(5000));
        // Compared as a whole, because a pipe has no echo: the line written must not come back by
        // itself.
        QCOMPARE(shell.ReadAll(), QByteArray("got:pipe\r\n"));
    }

    // Close ends the whole process group, even a child that ignores SIGTERM, reaps it,
    // closes every descriptor and raises no Completed.
    void closeEndsEverything_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("ignoresTerm");
        QTest::newRow("pipe") << int(Shell::Asynchronous) << false;
        QTest::newRow("pipe, SIGTERM ignored") << int(Shell::Asynchronous) << true;
        QTest::newRow("pseudo-terminal") << int(Shell::Interactive) << false;
        QTest::newRow("pseudo-terminal, SIGTERM ignored") << int(Shell::Interactive) << true;
    }

    void closeEndsEverything()
    {
        QFETCH(int, mode);
        QFETCH(bool, ignoresTerm);
        // Taken before the Shell exists and compared after it is destroyed, so all it opened has
        // to be closed again.
        const int descriptorsBefore = openDescriptors();
        QByteArray output;
        qint64 grandchild = 0;
        {
            Shell shell;
            shell.Mode = mode;
            // Keeps the rows that ignore SIGTERM well within the 2 seconds allowed for Close.
            shell.setGraceMilliseconds(200);
            QSignalSpy completed(&shell, &Shell::Completed);
            // A signal ignored by sh stays ignored in the programs it starts, so the sleep in the
            // background shrugs off SIGTERM as well.
            const QString trap = ignoresTerm ? QStringLiteral("trap '' TERM; ") : QString();
            shell.Execute(QStringLiteral("sh"),
                { QStringLiteral("-c"),
                    trap
                        + QStringLiteral(
                            "sleep 1000 & echo child:$!; while :; do sleep 0.05; done") });
            // Waits for the line end and not for "child:", or the number could be cut short.
            waitForOutput(shell, "\r\n", &output);
            const qsizetype at = output.indexOf("child:");
            QVERIFY2(at >= 0, output.constData());
            // Skips the 6 characters of "child:", so "child:4711\r\n" gives 4711. Text that is no
            // number gives 0, which the next check catches.
            grandchild = output.mid(at + 6).trimmed().toLongLong();
            QVERIFY(grandchild > 0);
            QVERIFY(!processGone(grandchild));

            QElapsedTimer timer;
            timer.start();
            shell.Close();
            QVERIFY(timer.elapsed() < 2000);
            QVERIFY(!shell.IsRunning());
            // Lets the event loop run a little longer, so that a late Completed would be counted.
            QTest::qWait(50);
            QCOMPARE(completed.count(), 0);
        }
        // Deletes at once what was handed to deleteLater, so that its descriptors are closed
        // before they are counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(grandchild), 3000);
        QCOMPARE(ProcessTree::childProcesses(::getpid()), QList<qint64>());
        QTRY_COMPARE_WITH_TIMEOUT(openDescriptors(), descriptorsBefore, 2000);
    }

    void nothingLeftAfterNormalEnd()
    {
        Shell shell;
        shell.Mode = Shell::Interactive;
        QSignalSpy completed(&shell, &Shell::Completed);
        shell.Execute(QStringLiteral("true"));
        QVERIFY(completed.wait(5000));
        QCOMPARE(ProcessTree::childProcesses(::getpid()), QList<qint64>());
    }

    // A command that leaves a child holding its terminal has ended all the same: Completed
    // follows with its status and last words, and the child goes with it.
    void endsWhenTheCommandEndsThoughItsChildHoldsTheTerminal()
    {
        Shell shell;
        shell.Mode = Shell::Interactive;
        QSignalSpy completed(&shell, &Shell::Completed);
        // The sleep inherits the ignored SIGHUP, so the hang-up that follows the end of sh does
        // not end it.
        shell.Execute(QStringLiteral("sh"),
            { QStringLiteral("-c"),
                QStringLiteral("trap '' HUP; sleep 1000 & echo child:$!; exit 3") });
        QVERIFY(completed.wait(5000));
        QCOMPARE(shell.ExitCode(), 3);
        QVERIFY(!shell.IsRunning());
        const QByteArray output = shell.ReadAll();
        const qsizetype at = output.indexOf("child:");
        QVERIFY2(at >= 0, output.constData());
        const qint64 child = output.mid(at + 6).trimmed().toLongLong();
        QVERIFY(child > 0);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(child), 3000);
        QCOMPARE(ProcessTree::childProcesses(::getpid()), QList<qint64>());
    }

    // The command is never read by a command interpreter.
    void argumentsAreNotInterpreted()
    {
        Shell shell;
        shell.Mode = Shell::Blocking;
        shell.Execute(QStringLiteral("printf"),
            { QStringLiteral("%s"), QStringLiteral("$(echo no);`echo no`|x") });
        // A command interpreter would run both echoes and split the text at the semicolon and the
        // bar; printf with %s prints it as it is.
        QCOMPARE(shell.Result(), QByteArray("$(echo no);`echo no`|x"));
    }
};

QTEST_GUILESS_MAIN(TestShell)
#include "tst_shell.moc"
