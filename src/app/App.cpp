/*
 * Sets the application's identity and quit behaviour at construction; Open then prepares the icon
 * and shows the one main window, and can be called again to bring it forward.
 */
#include "App.h"

#include "kit/ErrorConvention.h"
#include "kit/Pictures.h"
#include "mainwindow/Window1.h"

using namespace gBrindlewickGlobals;

App::App(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Hopscope"));
    setApplicationVersion(QStringLiteral(HOPSCOPE_VERSION));
    setDesktopFileName(QStringLiteral("hopscope"));
    setQuitOnLastWindowClosed(false);
    setBeep([] { QApplication::beep(); });
    connect(this, &QCoreApplication::aboutToQuit, this, &App::Close);
}

void App::Open()
{
    Guarded(CatchWay::Silent, "", [this] {
        Pictures::applyMask(Pictures::buttonicon(), Pictures::buttoniconmask());
        setWindowIcon(QIcon(QPixmap::fromImage(Pictures::buttonicon())));
        // Asked before instance(), since afterwards a new window could not be told from an old
        // one; only a new one is given its source.
        const bool created = !Window1::exists();
        Window1& window = Window1::instance();
        if (created)
            window.setCaida(makeGeoSource(m_geoSettings));
        window.show();
        window.raise();
    });
}

void App::Close()
{
    Guarded(CatchWay::Ignore, "", [] {});
}
