/*
 * Builds the application, then its handlers and settings, and queues Open with a zero timer so
 * that the start-up runs inside the event loop that run enters.
 */
#include "DesktopMain.h"

#include "core/geo/GeoSourceFactory.h"
#include "gui/app/App.h"

#include <QTimer>

int hopscope_desktop_main(int& argc, char** argv, const GeoSettings& geo)
{
    App app(argc, argv);
    app.installApplicationHandlers();
    app.setGeoSettings(geo);
    QTimer::singleShot(0, &app, &App::Open);
    return app.run();
}
