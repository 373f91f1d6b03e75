#include "App.h"

#include "HopscopeConfig.h"

#include "core/admin/AdminGlobals.h"
#include "core/base/ErrorConvention.h"
#include "core/base/Log.h"
#include "core/base/QuitSignals.h"
#include "core/geo/GeoSource.h"
#include "core/paint/Pictures.h"
#include "core/prefs/PrefsFile.h"
#include "core/process/Shell.h"
#include "gui/admin/gAuthenticateWindow.h"
#include "gui/app/Menu.h"
#include "gui/app/Startup.h"
#include "gui/kit/HelpMessage.h"
#include "gui/kit/Splash.h"
#include "gui/kit/gBetaErrorWindow.h"
#include "gui/mainwindow/Window1.h"

#include <QMenuBar>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <utility>

using namespace gBrindlewickGlobals;

App::App(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Hopscope"));
    setApplicationVersion(QStringLiteral(HOPSCOPE_VERSION));
    setDesktopFileName(QStringLiteral("hopscope"));
    // Closing the last window leaves the program running, so it ends only through an explicit
    // quit, such as the menu's, a signal's or a dialog's Cancel.
    setQuitOnLastWindowClosed(false);
    setBeep([] { QApplication::beep(); });
}

void App::installApplicationHandlers()
{
    Menu& menu = Menu::instance();
    menu.setHandler(QStringLiteral("AppleAbout"), [this] { AppleAbout_Action(); });
    menu.setHandler(QStringLiteral("FileShowControls"), [this] { FileShowControls_Action(); });
    gBetaErrorWindow::install();
    HelpMessage::install();
    gAuthenticateWindow::registerAsPasswordWindow();
    connect(this, &QCoreApplication::aboutToQuit, this, &App::Close);
    auto* quitSignals = new QuitSignals(this);
    connect(quitSignals, &QuitSignals::received, this, &App::quitOnSignal);
}

int App::run()
{
    QString what;
    try {
        return exec();
    } catch (const std::exception& error) {
        what = QString::fromLocal8Bit(error.what());
    } catch (...) {
        what = QStringLiteral("unknown error");
    }
    std::fprintf(stderr, "hopscope: unexpected error: %s\n", qPrintable(what));
    Application_Log(QStringLiteral("Unexpected error at the top: ") + what);
    // An exception that leaves exec skips aboutToQuit, so Close has to be called by hand here.
    Close();
    return 1;
}

void App::quitOnSignal(int signal)
{
    Application_Log(QStringLiteral("Quitting on signal %1").arg(signal));
    // Open tests this after Global_Initialise. A signal may arrive while a start-up dialog runs
    // its own loop, and without the flag the start could go on to open the main window.
    m_quitRequested = true;
    // As Quit: the windows close and the event loop ends, which runs Close.
    QCoreApplication::quit();
    // Also when a window would not close.
    QCoreApplication::exit(0);
}

void App::Open()
{
    Guarded(CatchWay::Silent, "", [this] {
        // The icon carries its mask before any window that draws it is shown.
        Pictures::applyMask(Pictures::buttonicon(), Pictures::buttoniconmask());
        setWindowIcon(QIcon(QPixmap::fromImage(Pictures::buttonicon())));
        Global_Initialise();
        if (gDoQuit || m_quitRequested) {
            QCoreApplication::quit();
            return;
        }
        showMainWindow();
    });
}

void App::Close()
{
    m_quitRequested = false;
    Guarded(CatchWay::Ignore, "", [] { stopChildren(); });
    // Before the start has read them, the settings in memory are no one's: the file keeps its
    // own.
    if (Global_PrefsWereRead())
        Guarded(CatchWay::Ignore, "", [] { Global_WritePrefs(); });
}

void App::stopChildren()
{
    Shell::closeAll();
    // Asked first because instance() would create a main window during shutdown just to close its
    // lookups.
    if (Window1::exists()) {
        if (GeoSource* source = Window1::instance().Caida)
            source->Close();
    }
}

void App::AppleAbout_Action()
{
    gBrandingGeneric::gSplashScreen();
}

void App::FileShowControls_Action()
{
    Guarded(CatchWay::Silent, "", [this] {
        showMainWindow();
        Window1::instance().activateWindow();
    });
}

void App::showMainWindow()
{
    const bool created = !Window1::exists();
    Window1& window = Window1::instance();
    if (created) {
        window.setCaida(makeGeoSource(m_geoSettings));
        // The other open routes are located apart, so that the shown route's lookups never
        // wait behind theirs.
        window.setOtherRoutesSource(makeGeoSource(m_geoSettings));
        Menu::instance().attachTo(&window);
        // The menu bar sits above the content, which keeps its default size; a size kept from
        // the last run already holds the menu bar.
        if (!window.sizeRestored())
            window.resize(
                window.centralWidget()->size() + QSize(0, window.menuBar()->sizeHint().height()));
    }
    window.show();
    window.raise();
    if (created && !m_openFiles.isEmpty()) {
        const QStringList files = std::exchange(m_openFiles, {});
        // Once the window is on the screen, from the event loop: the routes fill it as a trace
        // does.
        QTimer::singleShot(0, &window, [files] {
            if (Window1::exists())
                Window1::instance().openRouteFiles(files);
        });
    }
}
