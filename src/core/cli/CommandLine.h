#pragma once

#include "core/base/Expected.h"
#include "core/geo/GeoSourceFactory.h"
#include "core/probe/FlowTracer.h"

#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks for. With no arguments the program is the desktop application.
struct CommandLine {
    enum class Action { Run, Help, Version, Report, Import, UpdateData };
    enum class Format { Tsv, Table, Csv, Json };

    Action action = Action::Run;
    GeoSettings geo;
    QString reportDestination;
    // --format, none when not given: then reportFormat decides by where the report goes.
    std::optional<Format> format;
    QString mapFile; // --map, empty when not asked for
    QString importFile; // --import: a file of routes, "-" for standard input
    int style = 0; // --style, an index of the map styles
    int pan = 0; // --pan, 0 to 100
    int cycles = 1; // --cycles: how many cycles the route is watched for
    int intervalMs = 1000; // --interval: from one cycle to the next
    // --flows: how many flows the probe engine traces; 0 runs the classic tool.
    int flows = 0;
    // The probe engine's settings: --flows, --protocol, --port and --max-hops.
    FlowTracerOptions probe;
    // --names: the report looks up the hops' names (and nothing for them without it).
    bool names = false;
    bool allowOlder = false; // --allow-older, with --update-data
    // The files of routes that the window opens (the desktop run's arguments), in order.
    QStringList openFiles;

    // Reads the arguments (the program's name first) and checks everything that can be
    // checked before a trace: a --map file that cannot be written, a --geo-db file that is
    // no database. A failure is the one-line reason.
    static Expected<CommandLine> parse(const QStringList& arguments);
    // The report's format: the one given, else the table for a terminal and tsv for a pipe or
    // a file, so that scripts always read tsv.
    Format reportFormat(bool toTerminal) const;
    static QString helpText(const GeoSettings& settings);
    // Which source answers lookups, or why none does.
    static QString geolocationStatus(const GeoSettings& settings);
    static QString versionText();
    // One line for each of the user's data copies that this run would use but passes over for
    // the installed data, saying why; none when the copies are sound or absent.
    QStringList passedOverCopies() const;
};
