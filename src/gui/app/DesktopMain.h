#pragma once

#include <QStringList>

struct GeoSettings;

// The desktop application, run by the program's entry from the module it loads, its window
// opening the routes of openFiles once it is shown. It returns the application's exit status.
extern "C" int hopscope_desktop_main(
    int& argc, char** argv, const GeoSettings& geo, const QStringList& openFiles);
