#pragma once

#include "geo/GeoSourceFactory.h"

#include <QApplication>

// The application object: opens the main window once the application has started and
// writes the preferences as it quits.
class App : public QApplication {
    Q_OBJECT
public:
    App(int& argc, char** argv);
    Q_DISABLE_COPY_MOVE(App)

    // Where the main window's geolocation answers come from (the command line's choice).
    void setGeoSettings(const GeoSettings& settings) { m_geoSettings = settings; }

    void Open();
    void Close();

private:
    GeoSettings m_geoSettings;
};
