#pragma once

#include "core/geo/GeoSourceFactory.h"

#include <QString>
#include <QStringList>

// What the command line asks for. With no arguments the program is the desktop application.
struct CommandLine {
    enum class Action { Run, Help, Version, Report, Error };

    Action action = Action::Run;
    QString error; // the one-line reason, for Action::Error
    GeoSettings geo;
    QString reportDestination;
    QString mapFile; // --map, empty when not asked for
    int style = 0; // --style, an index of the map styles
    int pan = 0; // --pan, 0 to 100

    static CommandLine parse(const QStringList& arguments);
    static QString helpText(const GeoSettings& settings);
    // Which source answers lookups, or why none does.
    static QString geolocationStatus(const GeoSettings& settings);
    static QString versionText();
};
