#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class RouteModel;

// Watching a route: the same trace again and again on one route model, a pause after each
// one ends, until stopped or until a number of cycles. The pause is this object's timer; the
// model has none.
class RouteWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalMs = 1000;

    explicit RouteWatch(RouteModel& route, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(RouteWatch)

    // Starts cycle 1 at once; cycles 0 means until stopped.
    void start(const QString& destination, int cycles = 0, int intervalMs = kDefaultIntervalMs);
    // No further cycle starts; the one running is left to its owner to stop.
    void stop();
    bool isWatching() const { return m_watching; }
    int cycles() const { return m_cycles; }

signals:
    // The last cycle has ended and its lookups with it.
    void finished();

private:
    void cycleEnded();
    void routeFinished();

    RouteModel& m_route;
    QTimer m_pause;
    int m_cycles = 0;
    bool m_watching = false;
    bool m_lastCycleEnded = false;
};
