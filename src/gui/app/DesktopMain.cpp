#include "DesktopMain.h"

#include "core/geo/GeoSourceFactory.h"
#include "gui/app/App.h"

#include <QByteArray>
#include <QList>
#include <QTimer>

#include <cstdio>

namespace {

// Whether the windowing system Qt would pick needs a display that the environment does not
// name: Qt would abort with a message about reinstalling the application.
bool noDisplay()
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM").trimmed();
    if (chosen.isEmpty())
        return true;
    // "wayland;xcb": every platform tried needs a display.
    for (const QByteArray& platform : chosen.split(';')) {
        const QByteArray name = platform.trimmed().split(':').constFirst();
        if (!name.startsWith("xcb") && !name.startsWith("wayland"))
            return false;
    }
    return true;
}

} // namespace

int hopscope_desktop_main(
    int& argc, char** argv, const GeoSettings& geo, const QStringList& openFiles)
{
    if (noDisplay()) {
        std::fputs(
            "hopscope: no display: set DISPLAY or WAYLAND_DISPLAY, or use --report HOST\n", stderr);
        return 1;
    }
    App app(argc, argv);
    app.installApplicationHandlers();
    app.setGeoSettings(geo);
    app.setOpenFiles(openFiles);
    QTimer::singleShot(0, &app, &App::Open);
    return app.run();
}
