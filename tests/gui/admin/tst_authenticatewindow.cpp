#include "HopscopeConfig.h"
#include "PrefsHelpers.h"
#include "StandInSudo.h"
#include "TempHome.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "ThrowAwayAccount.h"
#include "core/admin/AdminGlobals.h"
#include "core/prefs/PasswordStore.h"
#include "core/prefs/PrefsFile.h"
#include "gui/admin/gAuthenticateWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <pwd.h>
#include <unistd.h>

using namespace gBrindlewickGlobals;

namespace {

// Acts on the password window once it is shown; closes it if the steps stop half-way, so that
// a failing test does not wait for ever.
void whenShown(const std::function<void(gAuthenticateWindow&)>& steps)
{
    // The timer fires in the next event loop to run, which is the window's own when the caller
    // constructs it next. The steps are copied because the call returns long before they run.
    QTimer::singleShot(0, [steps] {
        QPointer<gAuthenticateWindow> window;
        // Tries again until the window is up. On a timeout it leaves the lambda before the guard
        // below exists, as there is no window to close.
        QTRY_VERIFY(window = qobject_cast<gAuthenticateWindow*>(QApplication::activeModalWidget()));
        // A failed check in the steps merely returns from them, and the window would stay open.
        // This destructor then ends it, which lets the constructor in the test return. After steps
        // that closed the window it does nothing. The QPointer is null if the window has been
        // deleted.
        struct Closer {
            QPointer<gAuthenticateWindow>& window;
            ~Closer()
            {
                if (window && window->isVisible())
                    window->done(QDialog::Rejected);
            }
        } closer { window };
        // The window's shell gets time to start: ended before its exec, a child still runs
        // the test's signal handlers.
        QTest::qWait(100);
        steps(*window);
    });
}

} // namespace

class TestAuthenticateWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempHome> m_home;

private slots:
    void initTestCase() { PrefsTest::leaveNoKeyringToReach(); }

    // Qt Test calls this before every test and every row of a table, so no case sees the password
    // or the quit flag of the one before.
    void init()
    {
        m_home = std::make_unique<TempHome>();
        gSudo = QStringLiteral("sudo ");
        gDoQuit = false;
        gRootPass = kNoPassword;
        gSudoUnusable.clear();
    }

    void cleanup()
    {
        // Cancel and Escape leave this set. Cleanup also runs after a failed case, so the flag
        // does not leak from there either.
        gDoQuit = false;
        m_home.reset();
    }

    void showsTheAccountAndMasksThePassword()
    {
        whenShown([](gAuthenticateWindow& window) {
            QCOMPARE(window.windowTitle(), QStringLiteral("Authenticate"));
            QCOMPARE(window.size(), QSize(430, 220));
            QCOMPARE(window.StaticText1->text(),
                QStringLiteral("Hopscope requires that you type your password."));
            // The name shown is that of the effective user.
            QCOMPARE(window.EditField1->text(),
                QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
            QCOMPARE(window.EditField2->echoMode(), QLineEdit::Password);
            // The password field has the focus and OK is the default button, so a user can type
            // the password and press Enter at once.
            QCOMPARE(window.focusWidget(), window.EditField2);
            QVERIFY(window.PushButton1->isDefault());
            QVERIFY(window.PushButton1->isEnabled());
            // Without this the constructor below would not return until the guard in whenShown
            // closed the window.
            window.FileClose_Action();
        });
        gAuthenticateWindow window;
        QVERIFY(!window.isVisible());
    }

    // Cancel and Escape are to end the application; the other three ways merely close the window
    // and leave the application running.
    void cancelQuitsAndClosingDoesNot_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("quits");
        QTest::newRow("Cancel") << QStringLiteral("cancel") << true;
        QTest::newRow("Escape") << QStringLiteral("escape") << true;
        QTest::newRow("File > Close") << QStringLiteral("file close") << false;
        QTest::newRow("Ctrl+W") << QStringLiteral("ctrl+w") << false;
        QTest::newRow("close box") << QStringLiteral("close box") << false;
    }

    void cancelQuitsAndClosingDoesNot()
    {
        QFETCH(QString, how);
        QFETCH(bool, quits);
        // Both start with the value that fails, so a case in which the window never came up cannot
        // pass.
        bool visible = true;
        bool accepted = true;
        // Its timers go with the case: one left behind would end a later case's window.
        QObject thisCase;
        // The window runs inside the application's event loop, which only a quit ends early.
        QTimer::singleShot(0, &thisCase, [&] {
            whenShown([&](gAuthenticateWindow& window) {
                // Text is typed first, so that the checks below also show that closing the window
                // does not take it over as the password.
                QTest::keyClicks(window.EditField2, QStringLiteral("typed"));
                if (how == QLatin1String("cancel"))
                    QTest::mouseClick(window.PushButton2, Qt::LeftButton);
                else if (how == QLatin1String("escape"))
                    QTest::keyClick(window.EditField2, Qt::Key_Escape);
                else if (how == QLatin1String("file close"))
                    window.FileClose_Action();
                else if (how == QLatin1String("ctrl+w"))
                    QTest::keyClick(window.EditField2, Qt::Key_W, Qt::ControlModifier);
                else
                    window.close();
            });
            gAuthenticateWindow window;
            visible = window.isVisible();
            accepted = window.result;
            // Reached when the window has closed. A quit asked for by the window ends the loop
            // before the 300 ms are over; otherwise this ends it with a code of its own.
            QTimer::singleShot(300, &thisCase, [] { QCoreApplication::exit(7); });
        });
        QTimer fallback;
        fallback.setSingleShot(true);
        connect(&fallback, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        fallback.start(15000);
        // The code tells who ended the loop: 0 is a quit from the window, 7 is the timer after a
        // plain close, and 1 is the fallback after 15 seconds, which fails either kind of row.
        QCOMPARE(qApp->exec(), quits ? 0 : 7);
        QVERIFY(!visible);
        QVERIFY(!accepted);
        QCOMPARE(gDoQuit, quits);
        // Nothing was accepted, so nothing was saved.
        QCOMPARE(gRootPass, kNoPassword);
        QVERIFY(!QFile::exists(Global_GetPrefsFile()));
    }

    void checksThePasswordWithSudo_data()
    {
        QTest::addColumn<QByteArray>("refusal");
        QTest::newRow("sudo's words") << QByteArray("Sorry, try again.");
        // As sudo's insults and badpass_message say it: the second prompt is the refusal.
        QTest::newRow("other words") << QByteArray("You type like i drive.");
    }

    void checksThePasswordWithSudo()
    {
        QFETCH(QByteArray, refusal);
        StandInSudo sudo;
        sudo.requirePassword("right-Pw");
        sudo.refuseWith(refusal);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH",
            sudo.environment(QProcessEnvironment::systemEnvironment())
                .value(QStringLiteral("PATH"))
                .toLocal8Bit());
        // Shows afterwards that the steps got through the refusal, and that the window did not
        // close for some other reason.
        bool refused = false;
        whenShown([&](gAuthenticateWindow& window) {
            QTest::keyClicks(window.EditField2, QStringLiteral("wrong-Pw"));
            QTest::mouseClick(window.PushButton1, Qt::LeftButton);
            // While sudo checks the password both buttons are off, so neither a second password
            // nor Cancel can come in between.
            QVERIFY(!window.PushButton1->isEnabled());
            QVERIFY(!window.PushButton2->isEnabled());
            // OK coming back on is the sign that sudo has refused; the window stays open for
            // another try.
            QTRY_VERIFY_WITH_TIMEOUT(window.PushButton1->isEnabled(), 10000);
            QVERIFY(window.PushButton2->isEnabled());
            QVERIFY(window.isVisible());
            QCOMPARE(gRootPass, kNoPassword);
            // The refused text stays in the field, so the test has to clear it before it types
            // again.
            QCOMPARE(window.EditField2->text(), QStringLiteral("wrong-Pw"));
            refused = true;

            window.EditField2->clear();
            QTest::keyClicks(window.EditField2, QStringLiteral("right-Pw"));
            QTest::mouseClick(window.PushButton1, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 10000);
        });
        gAuthenticateWindow window;
        // Restored before the checks, since a failed check leaves the test at once and later tests
        // would inherit the changed PATH.
        qputenv("PATH", path);
        QVERIFY(refused);
        QVERIFY(window.result);
        QCOMPARE(gRootPass, QStringLiteral("right-Pw"));
        QVERIFY(!gDoQuit);
        QVERIFY(QFile::exists(Global_GetPrefsFile()));
        // Each password reached sudo once and in the order typed.
        QCOMPARE(sudo.answers(), (QList<QByteArray> { "wrong-Pw", "right-Pw" }));
    }

    // With the real sudo: after a typo, nothing reaches sudo before it has let go of the
    // terminal, so one typo costs one attempt and the right password goes through at once.
    void aTypoCostsOneAttempt()
    {
        HOPSCOPE_REQUIRE(TestEnvironment::isRoot(),
            QStringLiteral("needs root to make a throw-away account with a sudoers entry"));
        HOPSCOPE_REQUIRE(QFileInfo(QStringLiteral("/usr/bin/sudo")).isExecutable(),
            QStringLiteral("needs /usr/bin/sudo (Debian package sudo)"));
        QTemporaryDir dir;
        // A temporary folder is open to its owner alone. The throw-away account must get into this
        // one to run the wrappers.
        QVERIFY(QFile::setPermissions(dir.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                | QFileDevice::ReadOther | QFileDevice::ExeOther));
        const QString sudoLog = dir.filePath(QStringLiteral("sudo.log"));
        ThrowAwayAccount account;
        // create gives back an empty string on success and the reason otherwise. In the sudoers
        // text, loglinelen=0 stops sudo from wrapping long log lines, which could split the words
        // looked for at the end.
        const QString why = account.create(account.name
            + QStringLiteral(
                " ALL=(ALL:ALL) ALL\nDefaults:%1 use_pty, loglinelen=0, logfile=\"%2\"\n")
                  .arg(account.name, sudoLog));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // The window's shells are the account's: its sh, and the bash that follows when sudo
        // ends the command line.
        for (const QString& shell : { QStringLiteral("sh"), QStringLiteral("bash") }) {
            const QString wrapper = dir.filePath(shell);
            // Each wrapper switches to the account and its groups, then replaces itself with the
            // real shell, passing its arguments on unchanged. With sh as %2 it runs /bin/sh.
            TestFiles::writeFile(wrapper,
                QStringLiteral("#!/bin/sh\nexec setpriv --reuid=%1 --regid=%1 --init-groups -- "
                               "/bin/%2 \"$@\"\n")
                    .arg(account.name, shell)
                    .toUtf8());
            QVERIFY(QFile::setPermissions(wrapper,
                QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                    | QFileDevice::ExeOther));
        }
        const QByteArray path = qgetenv("PATH");
        // The wrappers' folder comes first, so a shell started by its bare name is the account's.
        qputenv(
            "PATH", (dir.path() + QLatin1Char(':') + ThrowAwayAccount::systemPath()).toLocal8Bit());
        whenShown([&](gAuthenticateWindow& window) {
            QCOMPARE(window.StaticText4->text(), QString());
            // The notice lies inside the window of 430 by 220: it ends at 5 + 420 = 425 across and
            // 202 + 16 = 218 down.
            QCOMPARE(window.StaticText4->geometry(), QRect(5, 202, 420, 16));
            // The prefix makes the password wrong for certain, whatever the account's password is.
            QTest::keyClicks(window.EditField2, QStringLiteral("not-") + account.password);
            QTest::mouseClick(window.PushButton1, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(window.PushButton1->isEnabled(), 15000);
            // The refusal appears in its own line at the bottom; the request at the top keeps its
            // words.
            QCOMPARE(window.StaticText4->text(), QStringLiteral("The password was not accepted."));
            QCOMPARE(window.StaticText1->text(),
                QStringLiteral("Hopscope requires that you type your password."));
            // OK at once, as a user who sees the typo does.
            window.EditField2->clear();
            QTest::keyClicks(window.EditField2, account.password);
            QTest::mouseClick(window.PushButton1, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 15000);
        });
        gAuthenticateWindow window;
        qputenv("PATH", path);
        QVERIFY(window.result);
        QCOMPARE(gRootPass, account.password);
        const QByteArray logged = TestFiles::readFile(sudoLog);
        QCOMPARE(logged.count("incorrect password attempt"), 1);
        // The count above finds one entry, but an entry for two attempts would hold the same
        // words, so the number in it is checked too.
        QVERIFY2(logged.contains("1 incorrect password attempt"), logged.constData());
        // sudo logs the command once it allows it, so this shows that the second password went
        // through.
        QVERIFY2(logged.contains("COMMAND=/usr/bin/echo AUTHENTICATED"), logged.constData());
    }

    // sudo accepts the password but not the account: asking again would not help.
    void anAccountSudoRefusesClosesTheWindow()
    {
        StandInSudo sudo;
        sudo.requirePassword("right-Pw");
        sudo.refuseTheAccount();
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH",
            sudo.environment(QProcessEnvironment::systemEnvironment())
                .value(QStringLiteral("PATH"))
                .toLocal8Bit());
        whenShown([&](gAuthenticateWindow& window) {
            QTest::keyClicks(window.EditField2, QStringLiteral("right-Pw"));
            QTest::mouseClick(window.PushButton1, Qt::LeftButton);
            // The password is right, so the window closes without a second try, unlike after a
            // wrong password.
            QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 10000);
        });
        gAuthenticateWindow window;
        qputenv("PATH", path);
        // No success, yet no quit either: the application goes on, and gSudoUnusable holds the
        // reason together with sudo's own words.
        QVERIFY(!window.result);
        QVERIFY(!gDoQuit);
        QVERIFY2(gSudoUnusable.startsWith(QStringLiteral("This account may not use sudo: "))
                && gSudoUnusable.contains(QStringLiteral("is not in the sudoers file")),
            qPrintable(gSudoUnusable));
        QVERIFY(!QFile::exists(Global_GetPrefsFile()));
        // One answer only, so the password was not sent a second time.
        QCOMPARE(sudo.answers(), QList<QByteArray> { "right-Pw" });
    }
};

// Widgets need a QApplication, which this macro creates; the variant without a GUI would not do
// here.
QTEST_MAIN(TestAuthenticateWindow)
#include "tst_authenticatewindow.moc"
