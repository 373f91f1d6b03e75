#pragma once

#include "core/cli/CommandLine.h"

#include <QObject>
#include <QTimer>

#include <memory>

class Window1;

// The command-line report: runs the main window's own trace pipeline without showing it,
// waits for the trace and every lookup, then prints the rows (and writes the map).
class Report : public QObject {
    Q_OBJECT
public:
    explicit Report(const CommandLine& line, QObject* parent = nullptr);
    ~Report() override;
    Q_DISABLE_COPY_MOVE(Report)

    // Runs the report in the event loop; the process exit status.
    int exec();

private:
    void traceCompleted();
    void checkFinished();
    void showProgress();
    int finish();

    CommandLine m_line;
    std::unique_ptr<Window1> m_window;
    QTimer m_poll;
    bool m_traceDone = false;
    bool m_progressShown = false;
    QString m_failure;
};
