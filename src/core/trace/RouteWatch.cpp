#include "RouteWatch.h"

#include "core/trace/RouteModel.h"

RouteWatch::RouteWatch(RouteModel& route, QObject* parent)
    : QObject(parent)
    , m_route(route)
{
    m_probeOptions.flows = 1;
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
    // A single trace is the classic tool's.
    const bool single = cycles == 1;
    m_paced = !single && !FlowTracer::findEngine(m_route.probeEnvironment()).isEmpty();
    if (m_paced) {
        FlowTracerOptions options = m_probeOptions;
        options.cycles = cycles;
        options.intervalMs = intervalMs;
        options.probesPerTtl = 1;
        m_route.startFlows(destination, options);
        return;
    }
    if (!single)
        emit fellBack(QStringLiteral("mtr-packet is not installed (Debian package mtr-tiny): the "
                                     "watch repeats whole traces with traceroute."));
    m_pause.setInterval(intervalMs);
    m_route.start(destination);
}

void RouteWatch::stop()
{
    const bool pacedRunning = m_watching && m_paced;
    m_watching = false;
    m_pause.stop();
    if (pacedRunning)
        m_route.flowTracer()->stop();
}

void RouteWatch::finishNow()
{
    if (!m_watching)
        return;
    m_watching = false;
    m_pause.stop();
    // Between two traces of the classic tool the last one has ended already.
    m_route.endAsItStands();
}

void RouteWatch::cycleEnded()
{
    if (!m_watching)
        return;
    // The probe engine's trace completes once, after its last cycle. A tool that cannot trace
    // will not trace in the next cycle either.
    const bool last
        = m_paced || (m_cycles > 0 && m_route.cycle() >= m_cycles) || m_route.exitStatus() != 0;
    if (!last) {
        m_pause.start();
        return;
    }
    m_watching = false;
    m_lastCycleEnded = true;
}

void RouteWatch::routeFinished()
{
    // The model is finished after each classic cycle; the watch only after its last.
    if (!m_lastCycleEnded)
        return;
    m_lastCycleEnded = false;
    emit finished();
}
