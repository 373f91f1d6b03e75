#include "HopscopeConfig.h"
#include "PrefsHelpers.h"
#include "TempHome.h"
#include "TestEnvironment.h"
#include "ThrowAwayAccount.h"
#include "core/admin/AdminGlobals.h"
#include "core/admin/SudoTerminal.h"
#include "core/admin/gAuthenticatedShell.h"
#include "core/base/Log.h"
#include "core/prefs/PasswordStore.h"
#include "core/prefs/PrefsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <functional>
#include <memory>
#include <pwd.h>
#include <sys/wait.h>
#include <vector>

using namespace gBrindlewickGlobals;

namespace {

const QString kSystemPath = ThrowAwayAccount::systemPath();

// A loop on every core for as long as it lives.
class BusyMachine {
public:
    BusyMachine()
    {
        // One endless loop for each thread Qt thinks the machine can run at once, so with 8 of
        // them 8 shells compete with the code under test. start() does not wait, so the first run
        // may begin while the loops are still coming up.
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
            auto* process = new QProcess;
            process->start(QStringLiteral("/bin/sh"),
                { QStringLiteral("-c"), QStringLiteral("while :; do :; done") });
            m_loops.emplace_back(process);
        }
    }
    ~BusyMachine()
    {
        // The wait after the kill reaps each child before its QProcess is destroyed. It is bounded
        // at 5 s a loop.
        for (const auto& loop : m_loops) {
            loop->kill();
            loop->waitForFinished(5000);
        }
    }
    Q_DISABLE_COPY_MOVE(BusyMachine)

private:
    std::vector<std::unique_ptr<QProcess>> m_loops;
};

// An authenticated shell whose sh runs as the account, with everything it tells its owner.
struct AccountShell {
    explicit AccountShell(const ThrowAwayAccount& account, const QString& path = kSystemPath)
    {
        // The prompt's token and the rest come with the environment.
        QProcessEnvironment environment = shell.environment();
        // This PATH is what sh and its commands search. It does not decide where setpriv is found,
        // so a case can pass a path without sudo and still get its shell.
        environment.insert(QStringLiteral("PATH"), path);
        environment.insert(QStringLiteral("HOME"), QStringLiteral("/"));
        shell.setEnvironment(environment);
        // setpriv turns root into the account before sh starts: user, group and supplementary
        // groups. The account's name also serves as the group's, so a group of that name must
        // exist. The "--" ends setpriv's own options.
        shell.setShellCommand(QStandardPaths::findExecutable(
                                  QStringLiteral("setpriv"), kSystemPath.split(QLatin1Char(':'))),
            { QStringLiteral("--reuid=") + account.name, QStringLiteral("--regid=") + account.name,
                QStringLiteral("--init-groups"), QStringLiteral("--"), QStringLiteral("/bin/sh") });
        // Stands in for the password window: it counts the call and runs the answer before it
        // returns. With no answer set it comes back at once and leaves gRootPass as it was.
        shell.setPasswordWindow([this] {
            ++windows;
            if (answer)
                answer();
        });
        // Trimmed, so that a carriage return from the terminal does not spoil comparisons with
        // plain output such as "0".
        QObject::connect(&shell, &gAuthenticatedShell::GotLine, &shell,
            [this](const QByteArray& line) { lines.append(line.trimmed()); });
        shell.KillWhenDone = true;
    }

    gAuthenticatedShell shell;
    int windows = 0;
    std::function<void()> answer;
    QList<QByteArray> lines;
    // Declared after shell because its initialiser connects to it, and members are initialised in
    // the order they are declared. The spy therefore listens before the constructor's body runs.
    QSignalSpy done { &shell, &gAuthenticatedShell::Done };
};

} // namespace

class TestRealSudo : public QObject {
    Q_OBJECT

private:
    QString m_logPath;
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_target;

    QByteArray log() const
    {
        // The file is read afresh on each call, so a case can count entries while the shell is
        // still running. A file that cannot be opened reads as empty.
        QFile file(m_logPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The name holds spaces, which is why the commands put it in single quotes.
    QString made() const { return m_target->path() + QStringLiteral("/made by root"); }

    // What every case needs: root, sudo and the tools that make and run the account.
    void requireTheSystem()
    {
        HOPSCOPE_REQUIRE(TestEnvironment::isRoot(),
            QStringLiteral("needs root to make a throw-away account with a sudoers entry"));
        HOPSCOPE_REQUIRE(QFileInfo(QStringLiteral("/usr/bin/sudo")).isExecutable(),
            QStringLiteral("needs /usr/bin/sudo (Debian package sudo)"));
        // Searched in kSystemPath, the list from which AccountShell takes setpriv, and not in the
        // PATH of the test process.
        for (const char* tool : { "useradd", "userdel", "chpasswd", "visudo", "setpriv" }) {
            HOPSCOPE_REQUIRE(!QStandardPaths::findExecutable(
                                 QString::fromLatin1(tool), kSystemPath.split(QLatin1Char(':')))
                                  .isEmpty(),
                QStringLiteral("needs ") + QString::fromLatin1(tool));
        }
    }

private slots:
    void initTestCase()
    {
        PrefsTest::leaveNoKeyringToReach();
        if (TestEnvironment::isRoot())
            ThrowAwayAccount::removeLeftovers();
    }

    void init()
    {
        // The home comes first because the log lies inside it; cleanup() closes the log before it
        // removes the home. The globals are set again for each case and data row, so that a
        // password or a refusal from one does not reach the next.
        m_home = std::make_unique<TempHome>();
        m_target = std::make_unique<QTemporaryDir>();
        m_logPath = m_home->path() + QStringLiteral("/hopscope.log");
        QVERIFY(OpenLogFile(m_logPath));
        gSudo = QStringLiteral("sudo ");
        gSudoKill = QStringLiteral(" ; sudo -k ; exit");
        gDoQuit = false;
        gRootPass = kNoPassword;
        gSudoUnusable.clear();
    }

    void cleanup()
    {
        CloseLogFile();
        m_target.reset();
        m_home.reset();
    }

    void refusedPasswordIsTypedOnce_data()
    {
        QTest::addColumn<QString>("defaults");
        QTest::newRow("Sorry, try again.") << QString();
        // The %1 stays open here: the account's name is known only once the case has made the
        // account.
        QTest::newRow("insults") << QStringLiteral("Defaults:%1 insults\n");
        QTest::newRow("badpass_message")
            << QStringLiteral("Defaults:%1 badpass_message=\"Not that one\"\n");
    }

    // A stored password that sudo refuses, in whatever words: typed once, then the window.
    void refusedPasswordIsTypedOnce()
    {
        QFETCH(QString, defaults);
        requireTheSystem();
        ThrowAwayAccount account;
        const QString why = account.create(account.name + QStringLiteral(" ALL=(ALL:ALL) ALL\n")
            + (defaults.isEmpty() ? QString() : defaults.arg(account.name)));
        QVERIFY2(why.isEmpty(), qPrintable(why));

        // The prefix makes it differ from the real password whatever that is.
        gRootPass = QStringLiteral("not-") + account.password;
        {
            AccountShell run(account);
            QString passwordWhenAsked;
            // Starts at -1, a count log() cannot give, so the comparison with 1 fails if the
            // window did not open.
            qsizetype typedWhenAsked = -1;
            // Notes what was stored and how often it had been typed at the moment the window
            // opens, then supplies the right password. By then the refused one must be forgotten.
            run.answer = [&] {
                passwordWhenAsked = gRootPass;
                typedWhenAsked = log().count("Password sent");
                gRootPass = account.password;
            };
            // The first command prints the account's uid, the second prints 0 through sudo, and
            // the third leaves a file whose owner can be checked afterwards.
            run.shell.commandslist = { QStringLiteral("id -u"), QStringLiteral("sudo id -u"),
                QStringLiteral("sudo touch '") + made() + QLatin1Char('\'') };
            run.shell.Initialise();
            QTRY_COMPARE_WITH_TIMEOUT(run.done.count(), 1, 60000);

            QCOMPARE(run.windows, 1);
            QCOMPARE(passwordWhenAsked, kNoPassword);
            QCOMPARE(typedWhenAsked, 1);
            // The shell itself is the account; only what sudo runs is root.
            const qsizetype own = run.lines.indexOf(QByteArray::number(account.uid()));
            // The search for "0" starts at the account's uid, so root's answer counts only when it
            // comes after the shell's own.
            QVERIFY2(
                own >= 0 && run.lines.indexOf("0", own) > own, run.lines.join('|').constData());
            QVERIFY(QFileInfo::exists(made()));
            QCOMPARE(QFileInfo(made()).ownerId(), 0u);
        }
        const QByteArray written = log();
        // Three sends: the refused password, the right one for the start-up line, and one for the
        // two queued sudo commands, the second of which can use the credentials sudo has cached.
        QCOMPARE(written.count("Password sent"), 3);
        QVERIFY(!written.contains(account.password.toUtf8()));
        // Polled, since the last processes may need a moment to go after the shell is destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(account.processes().isEmpty(), 5000);
    }

    // sudo stops waiting while the window is open: the password never goes to sh, and the
    // start-up line goes out again for a prompt that does wait.
    void promptThatTimesOutIsAskedAgain()
    {
        requireTheSystem();
        ThrowAwayAccount account;
        // passwd_timeout is in minutes: 0.05 is 3 seconds, well inside the 30 s that the answer
        // below waits for the echo to return.
        const QString why = account.create(account.name
            + QStringLiteral(" ALL=(ALL:ALL) ALL\nDefaults:%1 passwd_timeout=0.05\n")
                  .arg(account.name));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        {
            AccountShell run(account);
            // QTRY keeps events running inside the callback. If the echo does not come back, the
            // macro leaves just this lambda and no password is stored.
            run.answer = [&] {
                // Answered only once sudo has given up and turned the echo back on.
                QTRY_VERIFY_WITH_TIMEOUT(SudoTerminal::of(run.shell).echo, 30000);
                gRootPass = account.password;
            };
            run.shell.commandslist
                = { QStringLiteral("sudo touch '") + made() + QLatin1Char('\'') };
            run.shell.Initialise();
            QTRY_COMPARE_WITH_TIMEOUT(run.done.count(), 1, 60000);
            QCOMPARE(run.windows, 1);
            QVERIFY2(QFileInfo::exists(made()), log().constData());
            QCOMPARE(QFileInfo(made()).ownerId(), 0u);
        }
        const QByteArray written = log();
        QVERIFY(written.contains("timed out reading password"));
        QVERIFY(!written.contains(account.password.toUtf8()));
        // "not found" is what sh would say if the password had reached it as a command.
        QVERIFY(!written.contains("not found"));
        // One send for the repeated start-up line and one for the queued sudo touch; the prompt
        // that timed out got none.
        QCOMPARE(written.count("Password sent"), 2);
        QTRY_VERIFY_WITH_TIMEOUT(account.processes().isEmpty(), 5000);
    }

    // sudo relays the terminal to its command (use_pty) until it has finished with it, also
    // after the command's last line: a line written meanwhile would never reach sh. Many runs
    // in a row on a busy machine, driven by a plain event loop: every one ends.
    void everyRunEndsOnABusyMachine()
    {
        requireTheSystem();
        ThrowAwayAccount account;
        const QString why = account.create(account.name
            + QStringLiteral(" ALL=(ALL:ALL) ALL\nDefaults:%1 use_pty\n").arg(account.name));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        gRootPass = account.password;
        // Lives to the end of the case, so the load lasts through all 50 runs.
        const BusyMachine busy;
        for (int i = 0; i < 50; ++i) {
            AccountShell run(account);
            run.shell.commandslist = { QStringLiteral("id -u"), QStringLiteral("sudo id -u") };
            run.shell.Initialise();
            // wait() returns true only for a signal that arrives after it is called. Without the
            // check, a Done already recorded would cost the full 30 s.
            if (run.done.isEmpty())
                run.done.wait(30000);
            QVERIFY2(run.done.count() == 1,
                qPrintable(QStringLiteral("run %1 hung after: ").arg(i)
                    + QString::fromLocal8Bit(run.lines.join('|'))));
            const QByteArray own = QByteArray::number(account.uid());
            QVERIFY2(run.lines.contains(own) && run.lines.contains("0"),
                run.lines.join('|').constData());
            // The stored password is right, so no run may open the window.
            QCOMPARE(run.windows, 0);
        }
        QVERIFY(!log().contains(account.password.toUtf8()));
        QTRY_VERIFY_WITH_TIMEOUT(account.processes().isEmpty(), 5000);
    }

    void mayNotUseSudoIsSaid_data()
    {
        QTest::addColumn<bool>("inSudoers");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("says");
        QTest::newRow("not in the sudoers file")
            << false << kSystemPath << QStringLiteral("is not in the sudoers file");
        // This path leaves out /usr/bin, where requireTheSystem() found sudo. The shell still
        // starts, because /bin/sh is given by its full path.
        QTest::newRow("no sudo on the path")
            << true << QStringLiteral("/usr/local/sbin:/usr/local/bin:/usr/sbin:/sbin")
            << QStringLiteral("no sudo on the search path");
    }

    // Both end with a message and Done instead of a shell or a window that waits for ever.
    void mayNotUseSudoIsSaid()
    {
        QFETCH(bool, inSudoers);
        QFETCH(QString, path);
        QFETCH(QString, says);
        requireTheSystem();
        ThrowAwayAccount account;
        const QString why = account.create(
            inSudoers ? account.name + QStringLiteral(" ALL=(ALL:ALL) ALL\n") : QString());
        QVERIFY2(why.isEmpty(), qPrintable(why));
        gRootPass = account.password;
        {
            AccountShell run(account, path);
            // Connected before Initialise(), so a failure reported during that call is counted
            // too.
            QSignalSpy failed(&run.shell, &gAuthenticatedShell::failed);
            run.shell.commandslist
                = { QStringLiteral("sudo touch '") + made() + QLatin1Char('\'') };
            run.shell.Initialise();
            QTRY_COMPARE_WITH_TIMEOUT(run.done.count(), 1, 60000);
            QCOMPARE(failed.count(), 1);
            const QString message = failed.first().first().toString();
            QVERIFY2(message.startsWith(QStringLiteral("This account may not use sudo: "))
                    && message.contains(says),
                qPrintable(message));
            QVERIFY(log().contains(message.toUtf8()));
            QCOMPARE(run.windows, 0);
            // The message alone is not enough: the queued command must not have run either.
            QVERIFY(!QFileInfo::exists(made()));
        }
        QVERIFY(!log().contains(account.password.toUtf8()));
        QTRY_VERIFY_WITH_TIMEOUT(account.processes().isEmpty(), 5000);
    }
};

QTEST_GUILESS_MAIN(TestRealSudo)
#include "tst_realsudo.moc"
