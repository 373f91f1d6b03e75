#pragma once

#include "core/geo/GeoSourceFactory.h"

#include <QApplication>

// The application object: runs the startup sequence, opens the main window unless the start
// asked to quit, answers About and Preferences, and writes the preferences as it quits.
class App : public QApplication {
    Q_OBJECT
public:
    App(int& argc, char** argv);
    Q_DISABLE_COPY_MOVE(App)

    // The desktop application's handlers: the menu bar's About and Preferences, the error
    // report window, and Close when the application quits. The headless report has none.
    void installApplicationHandlers();

    // Where the main window's geolocation answers come from (the command line's choice).
    void setGeoSettings(const GeoSettings& settings) { m_geoSettings = settings; }

    void Open();
    void Close();
    void AppleAbout_Action();
    void FileShowControls_Action();

private:
    // The shared main window, made on first use with its source and its menu bar.
    void showMainWindow();

    GeoSettings m_geoSettings;
};
