#include "PrefsHelpers.h"
#include "StandInSudo.h"
#include "TempHome.h"
#include "WhenModal.h"
#include "core/admin/AdminGlobals.h"
#include "core/admin/gAuthenticatedShell.h"
#include "core/support/Places.h"
#include "gui/admin/gInstallWindow.h"
#include "gui/kit/Canvas.h"
#include "gui/kit/gCanvasButton.h"
#include "gui/kit/gDialogWindow.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace gBrindlewickGlobals;

namespace {

// Acts on the installer once it is shown; closes it if the steps stop half-way.
void whenShown(const std::function<void(gInstallWindow&)>& steps)
{
    // The timer fires in the event loop that the window's constructor runs, after this function
    // has returned. Hence steps is captured by value, and whatever the steps capture by reference
    // must live until the window closes.
    QTimer::singleShot(0, [steps] {
        QPointer<gInstallWindow> window;
        QTRY_VERIFY(window = qobject_cast<gInstallWindow*>(QApplication::activeModalWidget()));
        // A failed check inside steps only returns from the steps, which would leave the
        // constructor waiting. The destructor runs on that path too and ends the dialog; after a
        // normal end the window is no longer visible and nothing happens.
        struct Closer {
            QPointer<gInstallWindow>& window;
            ~Closer()
            {
                if (window && window->isVisible())
                    window->done(QDialog::Rejected);
            }
        } closer { window };
        steps(*window);
    });
}

void click(QWidget* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

} // namespace

class TestInstallWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_system;
    std::unique_ptr<StandInSudo> m_sudo;
    QByteArray m_path;

private slots:
    void initTestCase() { PrefsTest::leaveNoKeyringToReach(); }

    void init()
    {
        m_home = std::make_unique<TempHome>();
        m_system = std::make_unique<QTemporaryDir>();
        m_sudo = std::make_unique<StandInSudo>();
        Places::setSystemRoot(m_system->path());
        QDir().mkpath(m_system->path() + QStringLiteral("/usr/local"));
        m_path = qgetenv("PATH");
        qputenv("PATH", (m_sudo->folder() + QLatin1Char(':')).toLocal8Bit() + m_path);
        // Administrator rights are already there: the lines run as they are.
        gSudo.clear();
        gSudoKill = QStringLiteral(" ; exit");
        gDoQuit = false;
        gSudoUnusable.clear();
        gInstallCLI.clear();
        gInstallDaemon.clear();
        gInstallDaemonCode.clear();
        gInstallKext.clear();
    }

    void cleanup()
    {
        // PATH and the system root are put back while the temporary folders still exist, so
        // neither is left naming a deleted one.
        qputenv("PATH", m_path);
        Places::setSystemRoot(QString());
        gDoQuit = false;
        m_sudo.reset();
        m_system.reset();
        m_home.reset();
    }

    void startRunsTheQueueAndCloses()
    {
        // Stays -1 if the steps stop before the queue is read, so the comparison with 2 fails then
        // as well.
        int queued = -1;
        whenShown([&](gInstallWindow& window) {
            QCOMPARE(window.windowTitle(), QStringLiteral("Install"));
            QCOMPARE(window.minimumSize(), QSize(400, 380));
            QCOMPARE(window.rollover[0]->text(), QStringLiteral("Hopscope"));
            QVERIFY(window.gAuthenticatedShell1->KillWhenDone);
            QVERIFY(!window.buttons[0]->disabled);
            click(window.buttons[0]);
            QVERIFY(window.buttons[0]->disabled);
            QCOMPARE(window.ProgressBar1->maximum(), 0);
            queued = int(window.gAuthenticatedShell1->commandslist.size());
            QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 15000);
        });
        gInstallWindow window;
        QVERIFY(window.success);
        QVERIFY(!gDoQuit);
        // Only the two mkdir lines, and they ran.
        QCOMPARE(queued, 2);
        QVERIFY(QFileInfo(Places::systemSupportFolder()).isDir());
    }

    void failuresAreExplainedBeforeTheWindowCloses_data()
    {
        QTest::addColumn<QStringList>("tools");
        // The data folder under the test's home, when it is not the usual one.
        QTest::addColumn<QString>("dataFolder");
        QTest::addColumn<QString>("says");
        QTest::addColumn<bool>("success");
        // The installation ran to its end; the startup goes on as after any other.
        QTest::newRow("sudo refuses the account")
            << QStringList {} << QString() << QStringLiteral("is not in the sudoers file") << true;
        // Nothing was done: the startup quits.
        QTest::newRow("a name that is no file name")
            << QStringList { QStringLiteral("a/b") } << QString()
            << QStringLiteral("\"a/b\" of gInstallCLI cannot be installed") << false;
        QTest::newRow("a name longer than the terminal's line")
            << QStringList { QString(4000, QLatin1Char('n')) } << QString()
            << QStringLiteral("of gInstallCLI cannot be installed: its command lines would be "
                              "longer than the terminal takes")
            << false;
        // Twenty components of a slash and 200 letters make 20 * 201 = 4020 characters, before the
        // home folder in front is counted.
        QString deep;
        for (int i = 0; i < 20; ++i)
            deep += QLatin1Char('/') + QString(200, QLatin1Char('d'));
        QTest::newRow("a data folder longer than the terminal's line")
            << QStringList { QStringLiteral("tool") } << deep
            << QStringLiteral("their command lines would be longer than the terminal takes")
            << false;
        // The escape ends at t, which is no hex digit, so the path holds one control character
        // between da and ta. The message must show it as four visible characters.
        QTest::newRow("^C in the data folder")
            << QStringList { QStringLiteral("tool") } << QStringLiteral("/da\x03ta")
            << QStringLiteral("/da\\x03ta/Brindlewick\" holds control characters") << false;
    }

    void failuresAreExplainedBeforeTheWindowCloses()
    {
        QFETCH(QStringList, tools);
        QFETCH(QString, dataFolder);
        QFETCH(QString, says);
        QFETCH(bool, success);
        // Replaces the empty prefix from init(), so that queued lines go through sudo and meet the
        // refusal set up below.
        gSudo = QStringLiteral("sudo ");
        gSudoKill = QStringLiteral(" ; sudo -k ; exit");
        m_sudo->refuseTheAccount();
        gInstallCLI = tools;
        if (!dataFolder.isEmpty())
            qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->path() + dataFolder));
        QString told;
        int queued = -1;
        whenShown([&](gInstallWindow& window) {
            // Registered before the click, because the message may open while the click is still
            // being handled. Text and queue length are read before buttons_Action(0) answers the
            // dialog.
            whenModal<gDialogWindow>(&window, [&](gDialogWindow* dialog) {
                told = dialog->StaticText1->text();
                queued = int(window.gAuthenticatedShell1->commandslist.size());
                dialog->buttons_Action(0);
            });
            click(window.buttons[0]);
            QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 15000);
        });
        gInstallWindow window;
        QVERIFY2(told.contains(says), qPrintable(told));
        QCOMPARE(window.success, success);
        QVERIFY(!QFileInfo::exists(Places::systemSupportFolder()));
        // Refused before sudo was asked for anything.
        if (!success)
            QCOMPARE(queued, 0);
    }

    void resizingKeepsTheIconCentredAndTheButtonsAtTheirCorners()
    {
        whenShown([](gInstallWindow& window) {
            window.resize(600, 500);
            // Waits for the resize to take effect; the checks after it compare at once. Half the
            // width less half the icon gives 600 / 2 - 64 = 236.
            QTRY_COMPARE(window.Canvas1->x(), 300 - 64);
            QCOMPARE(window.buttons[0]->geometry().topLeft(), QPoint(516, 411));
            QCOMPARE(window.buttons[1]->geometry().topLeft(), QPoint(396, 411));
            QCOMPARE(window.buttons[2]->geometry().topLeft(), QPoint(36, 412));
            QCOMPARE(window.rollover[1]->width(), 580);
            QCOMPARE(window.ProgressBar1->geometry(), QRect(10, 380, 580, 12));
            window.FileClose_Action();
        });
        gInstallWindow window;
        // Closing by the File > Close command leaves the installation undone but does not ask the
        // application to quit, unlike buttons[1] in closeQuits().
        QVERIFY(!window.success);
        QVERIFY(!gDoQuit);
    }

    // The main window's menu bar does not reach a modal window: Ctrl+W is the window's own.
    void ctrlWClosesAsFileCloseDoes()
    {
        whenShown([](gInstallWindow& window) {
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
            QTRY_VERIFY(!window.isVisible());
        });
        gInstallWindow window;
        QVERIFY(!window.isVisible());
        QVERIFY(!window.success);
        QVERIFY(!gDoQuit);
    }

    void closeQuits()
    {
        int code = -1;
        bool success = true;
        // The window is built from inside qApp->exec(), since a quit only ends an event loop that
        // is already running. As success starts out true, the later check also proves that the
        // window was made and closed.
        QTimer::singleShot(0, qApp, [&] {
            whenShown([](gInstallWindow& window) { click(window.buttons[1]); });
            gInstallWindow window;
            success = window.success;
        });
        QTimer fallback;
        fallback.setSingleShot(true);
        // Exit code 1 tells a hang from a real quit, which gives 0. The timer is a local object,
        // so it cannot fire into a later test.
        connect(&fallback, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        fallback.start(15000);
        code = qApp->exec();
        QCOMPARE(code, 0);
        QVERIFY(!success);
        QVERIFY(gDoQuit);
        QVERIFY(!QFileInfo::exists(Places::systemSupportFolder()));
    }
};

QTEST_MAIN(TestInstallWindow)
#include "tst_installwindow.moc"
