#include "HopscopeConfig.h"
#include "PrefsHelpers.h"
#include "StandInSudo.h"
#include "TempHome.h"
#include "core/admin/AdminGlobals.h"
#include "core/admin/gAuthenticatedShell.h"
#include "core/base/Log.h"
#include "core/prefs/PasswordStore.h"
#include "core/prefs/PrefsFile.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace gBrindlewickGlobals;

namespace {

// One shell on the stand-in sudo, with everything it tells its owner.
struct Conversation {
    // The environment has to be in place before Initialise starts the shell, so it is set here; a
    // test that needs another PATH replaces it afterwards.
    explicit Conversation(const StandInSudo& sudo)
    {
        shell.setEnvironment(sudo.environment(shell.environment()));
        QObject::connect(
            &shell, &gAuthenticatedShell::GotLine, &shell, [this](const QByteArray& line) {
                // A terminal ends a line with \r\n and the shell cuts at \r, so the \n opens the
                // next line. Dropping it lets a test look for first instead of \nfirst.
                lines.append(line.startsWith('\n') ? line.mid(1) : line);
            });
        shell.setPasswordWindow([this] {
            // The count rises even when no answer is set; gRootPass then stays as it was, as if
            // the user had closed the window.
            ++windows;
            if (answer)
                answer();
        });
    }

    bool saw(const QByteArray& line) const { return lines.contains(line); }

    gAuthenticatedShell shell;
    QList<QByteArray> lines;
    int windows = 0;
    std::function<void()> answer;
    // Both spies take the address of shell, so they have to be declared after it: members are
    // built in order of declaration and destroyed in reverse.
    QSignalSpy done { &shell, &gAuthenticatedShell::Done };
    QSignalSpy ready { &shell, &gAuthenticatedShell::ReadyToStart };
};

} // namespace

class TestAuthenticatedShell : public QObject {
    Q_OBJECT

private:
    QByteArray log() const
    {
        // The file is read again on each call, so the result is a snapshot; tests take it after
        // the shell has finished.
        QFile file(m_logPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<StandInSudo> m_sudo;
    QString m_logPath;

private slots:
    void initTestCase() { PrefsTest::leaveNoKeyringToReach(); }

    void init()
    {
        // The home comes first because the log path lies in it. If the log can't be opened,
        // QVERIFY leaves init at once and Qt Test doesn't run the test function.
        m_home = std::make_unique<TempHome>();
        m_sudo = std::make_unique<StandInSudo>();
        m_logPath = m_home->path() + QStringLiteral("/hopscope.log");
        QVERIFY(OpenLogFile(m_logPath));
        gSudo = QStringLiteral("sudo ");
        gSudoKill = QStringLiteral(" ; sudo -k ; exit");
        gDoQuit = false;
        // kNoPassword marks that no password is known yet; a test that wants its prompt answered
        // without a window overwrites it before Initialise.
        gRootPass = kNoPassword;
        gSudoUnusable.clear();
    }

    void cleanup()
    {
        // The log lies inside the home folder, so it is closed before that folder goes.
        CloseLogFile();
        gDoQuit = false;
        m_sudo.reset();
        m_home.reset();
    }

    // Row names count bytes from 1, so "at byte 3" means index 2. The marker counts at index 0, or
    // at index 1 behind the line feed left over from the line before; further in, it is just text
    // that contains the word.
    void checkLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("marker");
        QTest::addColumn<bool>("found");
        QTest::newRow("at byte 1")
            << QByteArray("AUTHENTICATED") << QByteArray("AUTHENTICATED") << true;
        QTest::newRow("after a line feed")
            << QByteArray("\nDONEXT") << QByteArray("DONEXT") << true;
        QTest::newRow("at byte 3") << QByteArray("\n\nDONEXT") << QByteArray("DONEXT") << false;
        QTest::newRow("after a prompt") << QByteArray("$ DONEXT") << QByteArray("DONEXT") << false;
        // The terminal echoes what is typed, so DONEXT appears in the echoed command before the
        // command has run; taking it for the marker would send the next command too early.
        QTest::newRow("echo of a command")
            << QByteArray("sudo  cp a b;echo DONEXT") << QByteArray("DONEXT") << false;
        QTest::newRow("echo of the start-up line")
            << QByteArray("\nsudo echo AUTHENTICATED ; sudo -k") << QByteArray("AUTHENTICATED")
            << false;
        QTest::newRow("first occurrence counts")
            << QByteArray("xxDONEXT DONEXT") << QByteArray("DONEXT") << false;
        // The hit at index 0 decides and the second one at index 6 is ignored; a search from the
        // end would fail this row.
        QTest::newRow("twice from the start")
            << QByteArray("DONEXTDONEXT") << QByteArray("DONEXT") << true;
        QTest::newRow("letter case")
            << QByteArray("authenticated") << QByteArray("AUTHENTICATED") << false;
        QTest::newRow("empty line") << QByteArray() << QByteArray("DONEXT") << false;
        // The prompt carries a token after the colon, which tells this shell's sudo from another
        // program that asks for a password.
        QTest::newRow("own prompt")
            << QByteArray("\nPassword:QwErTy") << QByteArray("Password:QwErTy") << true;
        QTest::newRow("prompt of another program")
            << QByteArray("Password:") << QByteArray("Password:QwErTy") << false;
        QTest::newRow("another token")
            << QByteArray("Password:QwErTz") << QByteArray("Password:QwErTy") << false;
    }

    void checkLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, marker);
        QFETCH(bool, found);
        QCOMPARE(gAuthenticatedShell::CheckLine(line, marker), found);
    }

    // A line ends at \r, which is removed, while the \n stays at the head of what follows. In the
    // second row a\r\nb\r\nPass gives a, then \nb, and leaves \nPass; the next chunk makes that
    // \nPassword:, still without an end.
    void takeLine_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QByteArray>("rest");
        QTest::newRow("word split in two")
            << QList<QByteArray> { "AUTHENT", "ICATED\r\n" }
            << QList<QByteArray> { "AUTHENTICATED" } << QByteArray("\n");
        QTest::newRow("terminal lines")
            << QList<QByteArray> { "a\r\nb\r\nPass", "word:" } << QList<QByteArray> { "a", "\nb" }
            << QByteArray("\nPassword:");
        QTest::newRow("empty lines")
            << QList<QByteArray> { "\r\r" } << QList<QByteArray> { "", "" } << QByteArray();
        QTest::newRow("no line end")
            << QList<QByteArray> { "no ", "end" } << QList<QByteArray> {} << QByteArray("no end");
    }

    void takeLine()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QByteArray, rest);
        QByteArray buffer;
        QList<QByteArray> taken;
        for (const QByteArray& chunk : chunks) {
            buffer.append(chunk);
            QByteArray line;
            // One chunk may complete several lines, so the loop drains the buffer before the next
            // chunk is added; an unfinished rest stays in it.
            while (gAuthenticatedShell::TakeLine(buffer, line))
                taken.append(line);
        }
        QCOMPARE(taken, lines);
        QCOMPARE(buffer, rest);
    }

    void runsTheQueueAnsweringEachPrompt()
    {
        m_sudo->requirePassword("s3cret-Pw");
        gRootPass = QStringLiteral("s3cret-Pw");
        Conversation run(*m_sudo);
        run.shell.KillWhenDone = true;
        // The failing command in the middle shows that an exit status doesn't stop the commands
        // queued behind it.
        run.shell.commandslist = { QStringLiteral("sudo echo first"), QStringLiteral("false"),
            QStringLiteral("echo second") };
        run.shell.Initialise();
        QTRY_COMPARE_WITH_TIMEOUT(run.done.count(), 1, 15000);

        const qsizetype first = run.lines.indexOf("first");
        const qsizetype second = run.lines.indexOf("second");
        QVERIFY2(first >= 0 && second > first, run.lines.join('|').constData());
        QCOMPARE(run.lines.last(), QByteArray("ALLDONE"));
        // The terminal's echo of the start-up line holds the marker inside: an ordinary line.
        QVERIFY(run.saw("sudo echo AUTHENTICATED ; sudo -k"));
        // With commands waiting, ReadyToStart isn't sent; the split-marker test, which starts with
        // an empty queue, expects it once.
        QCOMPARE(run.ready.count(), 0);
        QCOMPARE(run.windows, 0);
        // One answer belongs to the start-up line and one to sudo echo first; the plain commands
        // and sudo -k ask nothing.
        QCOMPARE(m_sudo->answers(), (QList<QByteArray> { "s3cret-Pw", "s3cret-Pw" }));
        QVERIFY(run.shell.commandslist.isEmpty());
        QVERIFY(!run.shell.IsRunning());

        const QByteArray written = log();
        // The log tells that a password was sent, once for each answer, but not what it was.
        QCOMPARE(written.count("Password sent"), 2);
        QVERIFY(!written.contains("s3cret-Pw"));
        QVERIFY(written.contains("### \nfirst"));
        QVERIFY(written.contains(" - sudo echo first\n"));
    }

    void refusedPasswordAsksOnceAndIsNeverReplayed_data()
    {
        QTest::addColumn<QByteArray>("refusal");
        QTest::newRow("sudo's words") << QByteArray("Sorry, try again.");
        // sudo's insults and badpass_message word the refusal otherwise.
        QTest::newRow("other words") << QByteArray("That is no basis for supreme executive power!");
    }

    void refusedPasswordAsksOnceAndIsNeverReplayed()
    {
        QFETCH(QByteArray, refusal);
        m_sudo->requirePassword("right-Pw");
        m_sudo->refuseWith(refusal);
        gRootPass = QStringLiteral("wrong-Pw");
        Conversation run(*m_sudo);
        run.shell.KillWhenDone = true;
        run.shell.commandslist = { QStringLiteral("echo queued") };
        QString passwordWhenAsked;
        // This plays the user. It notes gRootPass at the moment the window opens, before typing
        // the right password: the refused one must be gone by then, or it could be sent again.
        run.answer = [&] {
            passwordWhenAsked = gRootPass;
            gRootPass = QStringLiteral("right-Pw");
        };
        run.shell.Initialise();
        QTRY_COMPARE_WITH_TIMEOUT(run.done.count(), 1, 15000);

        QCOMPARE(run.windows, 1);
        QCOMPARE(passwordWhenAsked, kNoPassword);
        // One try each: a replay of wrong-Pw would show up as a further entry.
        QCOMPARE(m_sudo->answers(), (QList<QByteArray> { "wrong-Pw", "right-Pw" }));
        QVERIFY(run.saw("queued"));
        // Sudo's usual refusal is kept from the owner, while the log checked below does hold the
        // refusal.
        QVERIFY(!run.saw("Sorry, try again."));
        QVERIFY(QFile::exists(Global_GetPrefsFile()));
        const QByteArray written = log();
        QVERIFY(!written.contains("wrong-Pw"));
        QVERIFY(!written.contains("right-Pw"));
        QVERIFY(written.contains(refusal));
    }

    void windowClosedWithoutAPasswordAsksAgain_data()
    {
        QTest::addColumn<bool>("atStartUp");
        QTest::addColumn<bool>("sudoExits");
        QTest::newRow("start-up line, sudo ends by the signal") << true << false;
        QTest::newRow("start-up line, sudo fails and the line goes on") << true << true;
        QTest::newRow("queued command, sudo ends by the signal") << false << false;
        QTest::newRow("queued command, sudo fails and the line goes on") << false << true;
    }

    // The close box or File > Close: sudo is interrupted before it reads anything, the
    // command goes out again, and its prompt opens the window again.
    void windowClosedWithoutAPasswordAsksAgain()
    {
        QFETCH(bool, atStartUp);
        QFETCH(bool, sudoExits);
        m_sudo->requirePassword("right-Pw");
        if (sudoExits)
            m_sudo->exitWhenInterrupted();
        // Without gSudo the start-up line asks nothing, and the queued sudo asks first.
        if (!atStartUp)
            gSudo.clear();
        Conversation run(*m_sudo);
        run.shell.KillWhenDone = true;
        run.shell.commandslist
            = { QStringLiteral("sudo echo queued"), QStringLiteral("echo after") };
        // The first window closes with gRootPass still at kNoPassword; the second one supplies the
        // password.
        run.answer = [&] {
            if (run.windows == 2)
                gRootPass = QStringLiteral("right-Pw");
        };
        run.shell.Initialise();
        QTRY_COMPARE_WITH_TIMEOUT(run.done.count(), 1, 20000);

        QCOMPARE(run.windows, 2);
        // The no-password marker was never typed; the password only once sudo asked again.
        QCOMPARE(m_sudo->answers(),
            atStartUp ? (QList<QByteArray> { "right-Pw", "right-Pw" })
                      : QList<QByteArray> { "right-Pw" });
        // The command goes out twice but prints once, since sudo was interrupted before it ran
        // anything.
        QCOMPARE(run.lines.count("queued"), 1);
        QVERIFY(run.lines.indexOf("after") > run.lines.indexOf("queued"));
        QCOMPARE(run.lines.last(), QByteArray("ALLDONE"));
        QVERIFY(log().contains("No password: sudo interrupted"));
    }

    void passwordWithAControlCharacterIsNeverTyped()
    {
        m_sudo->requirePassword("right-Pw");
        // Its interrupt character would end sudo and hand the rest to sh.
        gRootPass = QStringLiteral("right-Pw\x03"
                                   "echo leaked");
        Conversation run(*m_sudo);
        run.shell.KillWhenDone = true;
        run.shell.commandslist = { QStringLiteral("echo queued") };
        run.answer = [] { gRootPass = QStringLiteral("right-Pw"); };
        run.shell.Initialise();
        QTRY_COMPARE_WITH_TIMEOUT(run.done.count(), 1, 15000);
        // The unusable password is treated like a missing one: the window opens once, and the
        // answers hold its replacement alone.
        QCOMPARE(run.windows, 1);
        QCOMPARE(m_sudo->answers(), QList<QByteArray> { "right-Pw" });
        QVERIFY(run.saw("queued"));
        QVERIFY(!run.saw("leaked"));
    }

    void mayNotUseSudoEndsWithAMessage_data()
    {
        QTest::addColumn<bool>("sudoThere");
        QTest::addColumn<QString>("says");
        QTest::newRow("not in the sudoers file")
            << true << QStringLiteral("is not in the sudoers file");
        QTest::newRow("no sudo on the path")
            << false << QStringLiteral("no sudo on the search path");
    }

    void mayNotUseSudoEndsWithAMessage()
    {
        QFETCH(bool, sudoThere);
        QFETCH(QString, says);
        m_sudo->requirePassword("right-Pw");
        m_sudo->refuseTheAccount();
        gRootPass = QStringLiteral("right-Pw");
        Conversation run(*m_sudo);
        if (!sudoThere) {
            QProcessEnvironment environment = run.shell.environment();
            environment.insert(QStringLiteral("PATH"), m_home->path());
            run.shell.setEnvironment(environment);
        }
        QSignalSpy failed(&run.shell, &gAuthenticatedShell::failed);
        run.shell.KillWhenDone = true;
        run.shell.commandslist = { QStringLiteral("echo queued") };
        run.shell.Initialise();
        QTRY_COMPARE_WITH_TIMEOUT(run.done.count(), 1, 15000);

        // The message goes three ways, each with the same text: as the first argument of failed,
        // into gSudoUnusable and into the log.
        QCOMPARE(failed.count(), 1);
        const QString message = failed.first().first().toString();
        QVERIFY2(message.startsWith(QStringLiteral("This account may not use sudo: "))
                && message.contains(says),
            qPrintable(message));
        QCOMPARE(gSudoUnusable, message);
        QVERIFY(log().contains(message.toUtf8()));
        // A password can't help an account that may not use sudo, so no window opens and the queue
        // isn't run.
        QCOMPARE(run.windows, 0);
        QVERIFY(!run.saw("queued"));
        QVERIFY(!run.shell.IsRunning());
    }

    // Each command holds a character that a terminal in line mode acts on. With editing on, ^U
    // would leave just two, ^W would turn one two\x17three into one three, and DEL would turn
    // onx\x7fe into one; with it off, echo prints the byte itself.
    void lineEditingIsOffForCommands_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("printed");
        QTest::newRow("kill line ^U") << QByteArray("echo one\x15two") << QByteArray("one\x15two");
        QTest::newRow("word erase ^W")
            << QByteArray("echo one two\x17three") << QByteArray("one two\x17three");
        QTest::newRow("reprint ^R") << QByteArray("echo one\x12two") << QByteArray("one\x12two");
        // The literal is cut after \x7f because a hex escape runs on through every hex digit, and
        // e is one.
        QTest::newRow("erase DEL") << QByteArray("echo onx\x7f"
                                                 "e")
                                   << QByteArray("onx\x7f"
                                                 "e");
    }

    // The bytes of a command reach sh as they are: the terminal edits nothing before sh reads.
    void lineEditingIsOffForCommands()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, printed);
        Conversation run(*m_sudo);
        run.shell.KillWhenDone = true;
        // Latin-1 maps each byte to one character, so the control codes enter the queue unchanged.
        run.shell.commandslist = { QString::fromLatin1(command) };
        run.shell.Initialise();
        QTRY_COMPARE_WITH_TIMEOUT(run.done.count(), 1, 15000);
        // The failure text is in hex because control characters would be invisible or upset the
        // terminal.
        QVERIFY2(run.saw(printed), run.lines.join('|').toHex().constData());
    }

    void onlyItsOwnPromptIsAnswered()
    {
        gRootPass = QStringLiteral("s3cret-Pw");
        Conversation run(*m_sudo);
        run.shell.KillWhenDone = true;
        // The pause holds each text back without a line end, the state in which a real prompt
        // waits; echo then completes the line.
        run.shell.commandslist = { QStringLiteral("printf 'Password:'; sleep 1; echo"),
            QStringLiteral("printf '%s' \"$SUDO_PROMPT\"; sleep 1; echo"),
            QStringLiteral("echo after") };
        run.shell.Initialise();
        QTRY_COMPARE_WITH_TIMEOUT(run.done.count(), 1, 15000);

        // Both reach the owner once their line is complete, and neither gets the password: this
        // shell's own prompt printed by a command comes with the echo on, which sudo's never
        // does.
        QVERIFY(run.saw("Password:"));
        QVERIFY(run.saw(run.shell.passwordPrompt()));
        QVERIFY(run.saw("after"));
        for (const QByteArray& line : std::as_const(run.lines))
            QVERIFY2(!line.contains("s3cret-Pw"), line.constData());
        QVERIFY(!log().contains("Password sent"));
        QVERIFY(!log().contains("s3cret-Pw"));
    }

    void recognisedPromptReachesTheOwnerOnce()
    {
        Conversation run(*m_sudo);
        run.shell.KillWhenDone = true;
        // The text stands unfinished for a second and is then completed by echo. Either moment
        // could hand it to the owner, and the count of 1 shows that just one of them does.
        run.shell.commandslist = { QStringLiteral("printf 'Name of device:'; sleep 1; echo"),
            QStringLiteral("echo after") };
        run.shell.Initialise();
        QTRY_COMPARE_WITH_TIMEOUT(run.done.count(), 1, 15000);
        QCOMPARE(run.lines.count("Name of device:"), 1);
        QVERIFY(run.saw("after"));
        QVERIFY(log().contains("%%% \nName of device:"));
    }

    void markerSplitInsideTheWordWaitsForItsLineEnd()
    {
        m_sudo->splitMarker();
        Conversation run(*m_sudo);
        run.shell.KillWhenDone = true;
        run.shell.Initialise();
        // The first half now waits in the buffer for a second. Checking ready at this point shows
        // that AUTHENT alone isn't taken for the marker.
        QTRY_VERIFY_WITH_TIMEOUT(run.shell.buffer.endsWith("AUTHENT"), 10000);
        QCOMPARE(run.ready.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(run.ready.count(), 1, 10000);
        // An empty queue: nothing is written, the shell waits.
        QTest::qWait(300);
        QVERIFY(!run.saw("ALLDONE"));
        QVERIFY(run.shell.IsRunning());

        run.shell.commandslist = { QStringLiteral("echo late") };
        // Filling commandslist starts nothing by itself while the shell is idle; Tickle gets the
        // queue going.
        run.shell.Tickle();
        QTRY_COMPARE_WITH_TIMEOUT(run.done.count(), 1, 10000);
        QVERIFY(run.lines.indexOf("late") >= 0);
        QVERIFY(run.lines.indexOf("ALLDONE") > run.lines.indexOf("late"));
        // Running the late queue doesn't send ReadyToStart a second time.
        QCOMPARE(run.ready.count(), 1);
    }

    // The shell ends after its last line when KillWhenDone is set and gSudoKill holds the exit;
    // with either one missing it stays open after ALLDONE.
    void lastLineEndsTheShellOrKeepsItOpen_data()
    {
        QTest::addColumn<bool>("killWhenDone");
        QTest::addColumn<QString>("sudoKill");
        QTest::addColumn<bool>("ends");
        QTest::newRow("kill when done") << true << QStringLiteral(" ; sudo -k ; exit") << true;
        QTest::newRow("keep open") << false << QStringLiteral(" ; sudo -k ; exit") << false;
        QTest::newRow("no tail to end it") << true << QString() << false;
    }

    void lastLineEndsTheShellOrKeepsItOpen()
    {
        QFETCH(bool, killWhenDone);
        QFETCH(QString, sudoKill);
        QFETCH(bool, ends);
        gSudoKill = sudoKill;
        Conversation run(*m_sudo);
        run.shell.KillWhenDone = killWhenDone;
        run.shell.commandslist = { QStringLiteral("echo one") };
        run.shell.Initialise();
        QTRY_VERIFY_WITH_TIMEOUT(run.saw("ALLDONE"), 10000);
        if (ends) {
            QTRY_COMPARE_WITH_TIMEOUT(run.done.count(), 1, 5000);
            return;
        }
        // That something doesn't happen can't be awaited, so the test gives the shell half a
        // second in which it could end.
        QTest::qWait(500);
        QVERIFY(run.shell.IsRunning());
        QCOMPARE(run.done.count(), 0);
        // Commands queued later start with a Tickle.
        run.shell.commandslist = { QStringLiteral("echo two") };
        run.shell.Tickle();
        // Each emptied queue brings its own ALLDONE, so the second one marks the end of echo two;
        // lastIndexOf below picks that one rather than the first.
        QTRY_COMPARE_WITH_TIMEOUT(run.lines.count("ALLDONE"), 2, 5000);
        QVERIFY(run.lines.indexOf("two") < run.lines.lastIndexOf("ALLDONE"));
        // With the shell kept open, nothing in the queue ends it, so the test does.
        run.shell.Close();
    }

    void killYourselfInterruptsTheRunningCommand()
    {
        Conversation run(*m_sudo);
        run.shell.commandslist = { QStringLiteral("sleep 30"), QStringLiteral("echo never") };
        run.shell.Initialise();
        // The echoed line shows that the command has been typed, so the interrupt isn't sent while
        // the shell is still starting up.
        QTRY_VERIFY_WITH_TIMEOUT(run.saw("sleep 30;echo DONEXT"), 10000);
        run.shell.KillYourself();
        // Five seconds is far below the 30 of the sleep, so Done within that time means that the
        // sleep was cut short.
        QTRY_COMPARE_WITH_TIMEOUT(run.done.count(), 1, 5000);
        QVERIFY(!run.saw("never"));
    }

    void quittingLeavesTheOutputUnread()
    {
        // This is set before the shell starts, so that even its first output falls under it.
        gDoQuit = true;
        Conversation run(*m_sudo);
        QSignalSpy data(&run.shell, &Shell::DataAvailable);
        run.shell.commandslist = { QStringLiteral("echo queued") };
        run.shell.Initialise();
        // The signal shows that output has arrived; the pause after it leaves time in which the
        // shell could still take that output in.
        QTRY_VERIFY_WITH_TIMEOUT(data.count() > 0, 10000);
        QTest::qWait(300);
        // The marker can still be read here, so the shell didn't consume it. That is why the owner
        // got no line and the queued command is still in the list.
        QVERIFY(run.shell.ReadAll().contains("AUTHENTICATED"));
        QVERIFY(run.lines.isEmpty());
        QVERIFY(run.shell.buffer.isEmpty());
        QCOMPARE(run.shell.commandslist.size(), 1);
        run.shell.Close();
    }
};

QTEST_GUILESS_MAIN(TestAuthenticatedShell)
#include "tst_authenticatedshell.moc"
