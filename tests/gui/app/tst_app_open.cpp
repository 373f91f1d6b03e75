// The files of the command line: the application's main window opens their routes once it is
// shown, as the desktop run passes them on. Places come from the local database (a blank
// server asks no NetGeo server), names from the tests' loopback resolver.
#include "TempHome.h"
#include "core/geo/GeoSourceFactory.h"
#include "core/support/Places.h"
#include "core/trace/RouteModel.h"
#include "gui/app/App.h"
#include "gui/kit/ListBox.h"
#include "gui/mainwindow/OpenRoutes.h"
#include "gui/mainwindow/TraceStatusLine.h"
#include "gui/mainwindow/Window1.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

class TestAppOpen : public QObject {
    Q_OBJECT

    App& app;
    std::unique_ptr<TempHome> home;
    QTemporaryDir systemRoot;

public:
    explicit TestAppOpen(App& application)
        : app(application)
    {
    }

private slots:
    void initTestCase()
    {
        home = std::make_unique<TempHome>();
        Places::setSystemRoot(systemRoot.path());
        // Each modal window of the start (the splash, the installer) closes as it shows.
        auto* poll = new QTimer(this);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [] {
            if (QWidget* window = QApplication::activeModalWidget(); window && window->isVisible())
                window->close();
        });
        poll->start();
    }

    void cleanupTestCase()
    {
        Places::setSystemRoot({});
        home.reset();
    }

    // Two files, three routes: the first file's first route fills the list once the window is
    // on the screen, not before.
    void filesOfTheCommandLineOpenInTheWindow()
    {
        GeoSettings local;
        local.netgeo = QStringLiteral(" ");
        app.setGeoSettings(local);
        const QString data = qEnvironmentVariable("HOPSCOPE_TEST_DATA") + "/record/";
        app.setOpenFiles({ data + "atlas-traceroute.json", data + "trippy.json" });
        app.Open();
        QVERIFY(Window1::exists());
        Window1& window = Window1::instance();
        QVERIFY(window.isVisible());
        QCOMPARE(window.openRoutes().count(), 0);
        QTRY_COMPARE(window.openRoutes().count(), 3);
        QCOMPARE(window.route().vantage()->probeId, QStringLiteral("6001"));
        QCOMPARE(window.ListBox1->Cell(0, 0), QStringLiteral("198.51.100.1"));
        QVERIFY2(window.statusLine().text().startsWith(QStringLiteral("3 routes open")),
            qPrintable(window.statusLine().text()));
        QTRY_VERIFY(window.openRoutes().allLocated());
    }
};

int main(int argc, char** argv)
{
    App app(argc, argv);
    app.installApplicationHandlers();
    TestAppOpen test(app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_open.moc"
