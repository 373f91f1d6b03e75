#pragma once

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

    // Runs the report in the event loop; the process exit status.
    int exec();

private:
    void showProgress();
    int finish();
    bool writeMap();

    CommandLine m_line;
    RouteModel* m_route = nullptr;
    RouteWatch* m_watch = nullptr;
    bool m_progressShown = false;
};
