#include "App.h"

#include "HopscopeConfig.h"

#include "core/admin/AdminGlobals.h"
#include "gui/admin/gAuthenticateWindow.h"
#include "gui/app/Menu.h"
#include "gui/app/Startup.h"
#include "core/base/ErrorConvention.h"
#include "core/support/Pictures.h"
#include "gui/kit/Splash.h"
#include "gui/kit/HelpMessage.h"
#include "gui/kit/gBetaErrorWindow.h"
#include "gui/mainwindow/Window1.h"
#include "core/support/PrefsFile.h"

#include <QMenuBar>

using namespace gBrindlewickGlobals;

App::App(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Hopscope"));
    setApplicationVersion(QStringLiteral(HOPSCOPE_VERSION));
    setDesktopFileName(QStringLiteral("hopscope"));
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
}

void App::Open()
{
    Guarded(CatchWay::Silent, "", [this] {
        // The icon carries its mask before any window that draws it is shown.
        Pictures::applyMask(Pictures::buttonicon(), Pictures::buttoniconmask());
        setWindowIcon(QIcon(QPixmap::fromImage(Pictures::buttonicon())));
        Global_Initialise();
        if (gDoQuit) {
            QCoreApplication::quit();
            return;
        }
        showMainWindow();
    });
}

void App::Close()
{
    Guarded(CatchWay::Ignore, "", [] { Global_WritePrefs(); });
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
        Menu::instance().attachTo(&window);
        // The menu bar sits above the content, which keeps its own size.
        window.resize(
            window.centralWidget()->size() + QSize(0, window.menuBar()->sizeHint().height()));
    }
    window.show();
    window.raise();
}
