#pragma once

#include "core/base/Expected.h"
#include "core/cli/CommandLine.h"

#include <QObject>

class RouteModel;
class RouteWatch;

// The command line's report: runs one trace on the route model with no window, and when the
// trace and its lookups have ended prints the route (and writes the map) and exits.
class RouteReport : public QObject {
    Q_OBJECT
public:
    // Exit statuses, as --help gives them.
    enum : int { Reached = 0, CouldNotTrace = 1, BadArguments = 2, NotReached = 3 };

    explicit RouteReport(const CommandLine& line, QObject* parent = nullptr);
    ~RouteReport() override;
    Q_DISABLE_COPY_MOVE(RouteReport)

    // Runs the report in the event loop; the process exit status. SIGTERM, SIGINT and SIGHUP
    // stop the trace and end it with 128 + the signal's number, writing nothing; an error
    // that escapes the event loop stops it too and ends it with CouldNotTrace.
    int exec();

private:
    void interrupted(int signal);
    // Stops the tool with its process group and closes the lookups.
    void stop();
    void clearProgress();
    void showProgress();
    int finish();
    // Writes the map beside its file and renames it into place: a failure leaves no file.
    Expected<void> writeMap();

    CommandLine m_line;
    RouteModel* m_route = nullptr;
    RouteWatch* m_watch = nullptr;
    bool m_progressShown = false;
    // The trace and its lookups have ended; with --names the report still waits for them.
    bool m_traced = false;
    // The exit status is decided (the report or a signal): nothing after that changes it.
    bool m_ended = false;
};
