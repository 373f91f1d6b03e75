#include "PrefsHelpers.h"
#include "StubbornTraceroute.h"
#include "TempHome.h"

#include "core/prefs/PrefsFile.h"
#include "core/support/AppSettings.h"
#include "core/support/Places.h"
#include "core/support/PrefsCodec.h"
#include "core/trace/TraceRoute.h"
#include "gui/app/App.h"
#include "gui/app/Menu.h"
#include "gui/mainwindow/Window1.h"

#include <QLineEdit>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>
#include <stdexcept>

#include <unistd.h>

using namespace gBrindlewickGlobals;
using namespace PrefsTest;

// Every way the application quits, with a trace tool running that ignores the hang-up and
// SIGTERM and a lookup waiting on a server that never answers: the tool's whole process group
// is gone, the lookup's connection is closed and the preferences are written.
class TestAppQuit : public QObject {
    Q_OBJECT

    App& app;
    std::unique_ptr<TempHome> home;
    QTemporaryDir systemRoot;
    // A NetGeo server that takes every connection and never answers.
    QTcpServer netgeo;
    QList<QPointer<QTcpSocket>> lookups;

    bool zoomWritten(int zoom) const
    {
        return decipherBody(readBytes(Global_GetPrefsFile()))
            .contains(Prefs_MakeLine(QStringLiteral("gZoom"), QString::number(zoom)));
    }

    // Runs the application as the program does until it quits; when it is not done in 20 s
    // the status is 99. action is called from the event loop once ready() holds.
    int runUntilQuit(const std::function<bool()>& ready, const std::function<void()>& action)
    {
        auto* poll = new QTimer(this);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [poll, ready, action] {
            if (!ready())
                return;
            poll->stop();
            poll->deleteLater();
            action();
        });
        poll->start();
        QTimer failsafe;
        failsafe.setSingleShot(true);
        connect(&failsafe, &QTimer::timeout, this, [] { QCoreApplication::exit(99); });
        failsafe.start(20000);
        return app.run();
    }

public:
    explicit TestAppQuit(App& application)
        : app(application)
    {
    }

private slots:
    void initTestCase()
    {
        // Here rather than before the test runs: the test library's own handlers of SIGTERM,
        // SIGINT and SIGHUP come first, and the application's replace them.
        app.installApplicationHandlers();
        leaveNoKeyringToReach();
        home = std::make_unique<TempHome>();
        Places::setSystemRoot(systemRoot.path());
        QVERIFY(netgeo.listen(QHostAddress::LocalHost));
        connect(&netgeo, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = netgeo.nextPendingConnection())
                lookups.append(socket);
        });
        app.setGeoSettings({ QStringLiteral("127.0.0.1:%1").arg(netgeo.serverPort()), {} });
    }

    void cleanupTestCase()
    {
        Places::setSystemRoot({});
        home.reset();
    }

    // A signal that comes before the start has read the preferences leaves the file as it
    // is: the settings in memory are not the user's yet.
    void signalBeforeTheStartKeepsThePreferences()
    {
        MyGlobals::gZoom = 5;
        Global_WritePrefs();
        const QByteArray before = readBytes(Global_GetPrefsFile());
        MyGlobals::gZoom = 0;
        QCOMPARE(runUntilQuit([] { return true; }, [] { ::kill(::getpid(), SIGTERM); }), 0);
        QCOMPARE(readBytes(Global_GetPrefsFile()), before);
    }

    // A signal while the splash window is up: the start goes no further than the window's
    // end, opens no main window, and the preferences it read are written as it quits.
    void signalDuringTheStartOpensNoWindow()
    {
        MyGlobals::gZoom = 0;
        QTimer::singleShot(0, &app, &App::Open);
        QCOMPARE(runUntilQuit(
                     [] {
                         QWidget* modal = QApplication::activeModalWidget();
                         return modal && modal->isVisible();
                     },
                     [] { ::kill(::getpid(), SIGINT); }),
            0);
        QVERIFY(!Window1::exists());
        QCOMPARE(MyGlobals::gZoom, 5);
        QVERIFY(zoomWritten(5));
    }

    void quitStopsEverything_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");
        QTest::newRow("Quit") << "FileQuit" << 0;
        QTest::newRow("File > Close") << "FileClose" << 0;
        QTest::newRow("closing the main window") << "close" << 0;
        QTest::newRow("SIGTERM") << "SIGTERM" << 0;
        QTest::newRow("SIGINT") << "SIGINT" << 0;
        QTest::newRow("SIGHUP") << "SIGHUP" << 0;
        QTest::newRow("an exception at the top") << "throw" << 1;
    }

    void quitStopsEverything()
    {
        QFETCH(QString, how);
        QFETCH(int, status);
        // The splash and any other modal window close as soon as they show.
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [] {
            if (QWidget* window = QApplication::activeModalWidget(); window && window->isVisible())
                window->close();
        });
        closer.start(5);
        if (!Window1::exists())
            app.Open();
        Window1& window = Window1::instance();
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        StubbornTraceroute tool;
        QVERIFY(tool.isValid());
        window.TraceRoute1->setEnvironment(tool.environment());
        window.EditField1->setText(QStringLiteral("127.0.0.1"));
        lookups.clear();
        static int rows = 0;
        const int zoom = 20 + ++rows;
        MyGlobals::gZoom = zoom;
        QFile::remove(Global_GetPrefsFile());

        QTimer::singleShot(0, &window, [&window] { window.buttons_Action(2); });
        const int result = runUntilQuit(
            [&] {
                return tool.hasStarted() && !lookups.isEmpty() && lookups.last()
                    && lookups.last()->state() == QAbstractSocket::ConnectedState;
            },
            [&] {
                if (how == QStringLiteral("close"))
                    window.close();
                else if (how.startsWith(QStringLiteral("SIG")))
                    ::kill(::getpid(),
                        how == QStringLiteral("SIGTERM")      ? SIGTERM
                            : how == QStringLiteral("SIGINT") ? SIGINT
                                                              : SIGHUP);
                else if (how == QStringLiteral("throw"))
                    throw std::runtime_error("thrown where no handler catches it");
                else
                    Menu::instance().dispatch(how);
            });

        QCOMPARE(result, status);
        QCOMPARE(tool.livingMembers(), QList<qint64>());
        QVERIFY(!lookups.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(
            !lookups.last() || lookups.last()->state() == QAbstractSocket::UnconnectedState, 3000);
        QVERIFY(zoomWritten(zoom));
    }
};

int main(int argc, char** argv)
{
    // Qt's own event dispatcher: an exception leaves it sound for the next test.
    qputenv("QT_NO_GLIB", "1");
    App app(argc, argv);
    TestAppQuit test(app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_quit.moc"
