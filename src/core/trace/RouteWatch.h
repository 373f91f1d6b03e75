#pragma once

#include "core/probe/FlowTracer.h"

#include <QObject>
#include <QString>
#include <QTimer>

class RouteModel;

// Watching a route until stopped or until a number of cycles. With mtr-packet on PATH the
// probe engine paces it: a cycle of one probe per TTL and flow every interval, whether or not
// the last cycle's silent probes have been given up. Without it, the classic tool traces the
// whole route again after a pause that starts when the last trace ended; the pause is this
// object's timer, the model has none.
class RouteWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalMs = 1000;

    explicit RouteWatch(RouteModel& route, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(RouteWatch)

    // The probe engine's flows, protocol and ports for the next start; its cycles, interval
    // and probes per TTL are the watch's own.
    void setProbeOptions(const FlowTracerOptions& options) { m_probeOptions = options; }
    // Starts cycle 1 at once; cycles 0 means until stopped.
    void start(const QString& destination, int cycles = 0, int intervalMs = kDefaultIntervalMs);
    // No further cycle starts. The classic tool's trace under way is left to its owner to
    // stop; the probe engine stops at once, and no signal follows.
    void stop();
    // Ends the watch at once and keeps what it found: the cycle under way ends where it
    // stands (RouteModel::endAsItStands) and counts only if it had finished.
    void finishNow();
    bool isWatching() const { return m_watching; }
    int cycles() const { return m_cycles; }
    // Whether the last start runs on the probe engine.
    bool isPaced() const { return m_paced; }

signals:
    // The last cycle has ended and its lookups with it.
    void finished();
    // mtr-packet is not on PATH: the watch repeats whole traces with the classic tool; the
    // message says so in one line.
    void fellBack(const QString& message);

private:
    void cycleEnded();
    void routeFinished();

    RouteModel& m_route;
    FlowTracerOptions m_probeOptions;
    QTimer m_pause;
    int m_cycles = 0;
    bool m_watching = false;
    bool m_paced = false;
    bool m_lastCycleEnded = false;
};
