#include "RouteWatch.h"

#include "core/trace/RouteModel.h"

RouteWatch::RouteWatch(RouteModel& route, QObject* parent)
    : QObject(parent)
    , m_route(route)
{
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, [this] {
        if (m_watching)
            m_route.startCycle();
    });
    connect(&m_route, &RouteModel::traceCompleted, this, &RouteWatch::cycleEnded);
    connect(&m_route, &RouteModel::finished, this, &RouteWatch::routeFinished);
}

void RouteWatch::start(const QString& destination, int cycles, int intervalMs)
{
    m_cycles = cycles;
    m_watching = true;
    m_lastCycleEnded = false;
    m_pause.setInterval(intervalMs);
    m_route.start(destination);
}

void RouteWatch::stop()
{
    m_watching = false;
    m_pause.stop();
}

void RouteWatch::cycleEnded()
{
    if (!m_watching)
        return;
    // A tool that cannot trace will not trace in the next cycle either.
    const bool last = (m_cycles > 0 && m_route.cycle() >= m_cycles) || m_route.exitStatus() != 0;
    if (!last) {
        m_pause.start();
        return;
    }
    m_watching = false;
    m_lastCycleEnded = true;
}

void RouteWatch::routeFinished()
{
    // The model is finished after each cycle; the watch only after its last.
    if (!m_lastCycleEnded)
        return;
    m_lastCycleEnded = false;
    emit finished();
}
