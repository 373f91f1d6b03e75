#include "PrefsHelpers.h"
#include "TempHome.h"
#include "core/admin/AdminGlobals.h"
#include "core/prefs/PrefsFile.h"
#include "core/support/AppSettings.h"
#include "core/support/Places.h"
#include "core/support/PrefsCodec.h"
#include "gui/app/App.h"
#include "gui/app/Menu.h"
#include "gui/mainwindow/Window1.h"

#include <QDateTime>
#include <QFile>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace gBrindlewickGlobals;

// The application object as a user meets it: the start, the main window, and the three ways
// to quit, each of which writes the preferences.
class TestApp : public QObject {
    Q_OBJECT

    App& app;
    std::unique_ptr<TempHome> home;
    QTemporaryDir systemRoot;

    // Closes each modal window (the splash, the installer) as soon as it shows.
    void closeModalWindows()
    {
        auto* poll = new QTimer(this);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [] {
            if (QWidget* window = QApplication::activeModalWidget(); window && window->isVisible())
                window->close();
        });
        poll->start();
    }

    // Runs the event loop until the application quits; false when it did not within 10 s.
    static bool quitsWithin10s(const std::function<void()>& action)
    {
        QTimer::singleShot(0, qApp, action);
        QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(99); });
        return QCoreApplication::exec() == 0;
    }

public:
    explicit TestApp(App& application)
        : app(application)
    {
    }

private slots:
    void initTestCase() { closeModalWindows(); }

    void init()
    {
        home = std::make_unique<TempHome>();
        Places::setSystemRoot(systemRoot.path());
    }

    void cleanup()
    {
        Places::setSystemRoot({});
        home.reset();
    }

    // An installer closed before its end makes the start quit: no main window, and the
    // preferences are still written as the application quits.
    void startThatAsksToQuitOpensNoWindow()
    {
        const QString name
            = QStringLiteral("hopscope-test-app-tool-%1").arg(QCoreApplication::applicationPid());
        const QString resource = FS_GetResourcesFolder() + QLatin1Char('/') + name;
        QFile copy(resource);
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.close();
        gInstallCLI = { name };
        const bool quit = quitsWithin10s([this] { app.Open(); });
        QFile::remove(resource);
        gInstallCLI.clear();
        QVERIFY(quit);
        QVERIFY(gDoQuit);
        QVERIFY(!Window1::exists());
        QVERIFY(QFile::exists(Global_GetPrefsFile()));
        gDoQuit = false;
        gFirstRun = false;
    }

    void openShowsTheMainWindowWithItsMenu()
    {
        app.Open();
        QVERIFY(Window1::exists());
        Window1& window = Window1::instance();
        QVERIFY(window.isVisible());
        QCOMPARE(window.menuBar(), static_cast<QMenuBar*>(&Menu::instance()));
        QCOMPARE(window.centralWidget()->size(), QSize(780, 510));
        QVERIFY(window.Caida != nullptr);
    }

    void preferencesBringsTheSameWindowToTheFront()
    {
        Window1* before = &Window1::instance();
        before->hide();
        Menu::instance().dispatch(QStringLiteral("FileShowControls"));
        QCOMPARE(&Window1::instance(), before);
        QVERIFY(before->isVisible());
    }

    void quitting_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("File > Close with the main window in front") << "FileClose";
        QTest::newRow("Quit") << "FileQuit";
        QTest::newRow("closing the main window") << "close";
    }

    void quitting()
    {
        QFETCH(QString, how);
        Window1& window = Window1::instance();
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QFile::remove(Global_GetPrefsFile());
        QVERIFY(quitsWithin10s([&] {
            if (how == QStringLiteral("close"))
                window.close();
            else
                Menu::instance().dispatch(how);
        }));
        QVERIFY(QFile::exists(Global_GetPrefsFile()));
    }

    // With a home folder that has no parent the start still reads the preferences, and quitting
    // writes what it read, not the settings of a start that never read them.
    void homeWithoutParentKeepsThePreferences()
    {
        MyGlobals::gZoom = 7;
        Global_WritePrefs();
        Global_DefaultPrefs();
        QVERIFY(MyGlobals::gZoom != 7);
        qputenv("HOME", "/");
        app.Open();
        app.Close();
        QVERIFY(PrefsTest::decipherBody(PrefsTest::readBytes(Global_GetPrefsFile()))
                    .contains(Prefs_MakeLine(QStringLiteral("gZoom"), QStringLiteral("7"))));
        QCOMPARE(MyGlobals::gZoom, 7);
        QVERIFY(!gCDBuild);
    }

    // A size kept from the last run is the size the window opens with; without one, the
    // window's content has its default size under the menu bar. Last, as it makes a new main
    // window.
    void windowOpensWithItsStoredSize_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::newRow("nothing stored") << QSize();
        QTest::newRow("a stored size") << QSize(900, 650);
    }

    void windowOpensWithItsStoredSize()
    {
        QFETCH(QSize, stored);
        if (stored.isValid()) {
            Window1 last;
            last.resize(stored);
            last.show();
            QVERIFY(QTest::qWaitForWindowExposed(&last));
            last.saveLayout();
        }
        // The menu bar stays for the new window.
        Menu::instance().setParent(nullptr);
        delete &Window1::instance();
        QVERIFY(!Window1::exists());

        Menu::instance().dispatch(QStringLiteral("FileShowControls"));
        QVERIFY(Window1::exists());
        Window1& window = Window1::instance();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.menuBar(), static_cast<QMenuBar*>(&Menu::instance()));
        if (stored.isValid())
            QCOMPARE(window.size(), stored);
        else
            QCOMPARE(window.centralWidget()->size(), QSize(780, 510));
    }
};

int main(int argc, char** argv)
{
    App app(argc, argv);
    app.installApplicationHandlers();
    TestApp test(app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app.moc"
