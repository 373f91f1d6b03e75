#pragma once

#include "core/geo/GeoSourceFactory.h"

#include <QApplication>
#include <QStringList>

// The application object: runs the startup sequence, opens the main window unless the start
// asked to quit, answers About and Preferences, and writes the preferences as it quits.
class App : public QApplication {
    Q_OBJECT
public:
    App(int& argc, char** argv);
    Q_DISABLE_COPY_MOVE(App)

    // The desktop application's handlers: the menu bar's About and Preferences, the error
    // report window, Close when the application quits, and SIGTERM, SIGINT and SIGHUP, which
    // quit as Quit does. The headless report has none.
    void installApplicationHandlers();

    // Runs the event loop; the exit status. An error that escapes every handler ends the
    // loop; the application then closes as it does when it quits, and the status is 1.
    int run();

    // Where the main window's geolocation answers come from (the command line's choice).
    void setGeoSettings(const GeoSettings& settings) { m_geoSettings = settings; }
    // The files of routes the main window opens once it is first shown.
    void setOpenFiles(const QStringList& files) { m_openFiles = files; }

    void Open();
    void Close();
    void AppleAbout_Action();
    void FileShowControls_Action();

private:
    void quitOnSignal(int signal);
    // Stops every running command with its process group and closes the main window's
    // geolocation lookups.
    static void stopChildren();

    // The shared main window, made on first use with its source and its menu bar.
    void showMainWindow();

    GeoSettings m_geoSettings;
    QStringList m_openFiles;
    // A signal asked to quit: a start still under way opens no main window.
    bool m_quitRequested = false;
};
