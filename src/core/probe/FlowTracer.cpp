#include "FlowTracer.h"

#include "core/process/Shell.h"

#include <QStandardPaths>

#include <algorithm>
#include <unistd.h>

namespace {

const QString kProgram = QStringLiteral("mtr-packet");
// A round trip this short says less than the event loop's own delay: never give up sooner.
constexpr qint64 kShortestGiveUpUs = 20000;
// mtr-packet answers every probe by its timeout; this long past it, it has stopped.
constexpr qint64 kSilenceGraceUs = 2000000;
constexpr int kTickMs = 10;

// One arg call fills both places, since QString::arg replaces every occurrence of the
// lowest-numbered marker.
QString capabilityMessage(const QString& program)
{
    return QStringLiteral(
        "%1 may not send probes: it lacks the raw-socket capability. Restore it with "
        "\"sudo setcap cap_net_raw+ep %1\" or by reinstalling the Debian package mtr-tiny.")
        .arg(program);
}

} // namespace

FlowTracer::FlowTracer(QObject* parent)
    : QObject(parent)
{
    m_tick.setInterval(kTickMs);
    connect(&m_tick, &QTimer::timeout, this, &FlowTracer::tick);
}

FlowTracer::~FlowTracer()
{
    stop();
}

QString FlowTracer::findEngine(const QProcessEnvironment& environment)
{
    const QStringList path
        = environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return path.isEmpty() ? QString() : QStandardPaths::findExecutable(kProgram, path);
}

void FlowTracer::start(const QString& destination)
{
    start(destination, environment());
}

void FlowTracer::start(const QString& destination, const QProcessEnvironment& environment)
{
    stop();
    m_runEnvironment = environment;
    const int generation = ++m_generation;
    m_running = true;
    m_destination = IpAddress();
    const IpAddress address(destination);
    if (!address.isNull()) {
        m_destination = address;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_generation && m_running)
                beginProbing();
        });
        return;
    }
    m_lookup.start(destination, this, [this, generation](const Expected<IpAddress>& found) {
        if (generation == m_generation)
            hostLookedUp(found);
    });
}

void FlowTracer::hostLookedUp(const Expected<IpAddress>& address)
{
    if (!m_running)
        return;
    if (!address) {
        fail(address.error());
        return;
    }
    m_destination = address.value();
    beginProbing();
}

void FlowTracer::beginProbing()
{
    const FlowTracerOptions& o = m_options;
    if (o.flows < 1 || o.flows > 64 || o.probesPerTtl < 1 || o.maxHops < 1 || o.maxHops > 255
        || o.silentRun < 1 || o.probeTimeoutMs < 1 || o.maxInFlight < 1 || o.cycles < 0
        || o.intervalMs < 1) {
        fail(QStringLiteral("The flow tracer's settings are out of range"));
        return;
    }
    m_program = findEngine(m_runEnvironment);
    if (m_program.isEmpty()) {
        fail(QStringLiteral("mtr-packet is not installed: it comes with the Debian package "
                            "mtr-tiny (sudo apt-get install mtr-tiny)."));
        return;
    }
    m_firstLocalPort = o.firstLocalPort != 0 ? o.firstLocalPort : 20000 + (::getpid() % 700) * 16;
    if (o.protocol == ProbeProtocol::Udp
        && (m_firstLocalPort + o.flows > FlowTracerOptions::kFirstEngineNumber
            || o.destinationPort >= FlowTracerOptions::kFirstEngineNumber)) {
        fail(QStringLiteral("UDP flows' ports must be below %1: mtr-packet would take answers "
                            "to them for other probes'")
                 .arg(FlowTracerOptions::kFirstEngineNumber));
        return;
    }
    m_probes.clear();
    m_firstSlot = 0;
    m_openCycles.clear();
    m_cyclesBegun = 0;
    m_flows = QList<Flow>(o.flows, Flow { o.maxHops });
    m_slotOfToken.clear();
    m_diagnostics.clear();
    m_partialLine.clear();
    m_nextSlot = 0;
    m_outstanding = 0;
    m_awaited = 0;
    m_inFlightLimit = std::min(FlowTracerOptions::kMostHeldByEngine,
        std::max(o.maxInFlight, o.flows * o.probesPerTtl * (o.silentRun + 1)));
    m_engineLimit = FlowTracerOptions::kMostHeldByEngine;
    m_heardFromEngine = false;
    m_flowsDone = false;

    m_shell = new Shell(this);
    m_shell->Mode = Shell::Asynchronous;
    m_shell->setEnvironment(m_runEnvironment);
    connect(m_shell, &Shell::DataAvailable, this, &FlowTracer::readOutput);
    connect(m_shell, &Shell::Completed, this, &FlowTracer::processEnded);
    m_shell->Execute(m_program);
    m_clock.start();
    m_tick.start();
    startCycle();
    pump();
}

// The first cycle probes every TTL up to the maximum; a later one each flow's TTLs up to where
// the first found it to end or, while the first is still finding out, a silent run past its
// farthest answer.
void FlowTracer::startCycle()
{
    const FlowTracerOptions& o = m_options;
    Cycle cycle { ++m_cyclesBegun, m_firstSlot + int(m_probes.size()), 0 };
    for (int ttl = 1; ttl <= o.maxHops; ++ttl) {
        for (int flow = 0; flow < o.flows; ++flow) {
            const Flow& f = m_flows.at(flow);
            const int reach = cycle.number == 1 || f.done
                ? f.limit
                : std::min(f.limit, f.farthestAnsweredTtl + o.silentRun);
            if (ttl > reach)
                continue;
            for (int index = 0; index < o.probesPerTtl; ++index)
                m_probes.push_back(Probe { cycle.number, flow, ttl, index });
        }
    }
    cycle.endSlot = m_firstSlot + int(m_probes.size());
    m_openCycles.push_back(cycle);
}

// Inverse of the table's layout. With 8 flows and 2 probes per TTL, flow 3, TTL 2, index 1 is ((2
// - 1) * 8 + 3) * 2 + 1 = slot 23.
int FlowTracer::slotOf(int flow, int ttl, int index) const
{
    return ((ttl - 1) * m_options.flows + flow) * m_options.probesPerTtl + index;
}

quint16 FlowTracer::localPort(int flow) const
{
    MtrProbeRequest request;
    request.destination = m_destination;
    request.protocol = m_options.protocol;
    request.port = m_options.destinationPort;
    return MtrPacketProtocol::keepsLocalPort(request)
        ? static_cast<quint16>(m_firstLocalPort + flow)
        : quint16(0);
}

qint64 FlowTracer::nowUs() const
{
    return m_clock.nsecsElapsed() / 1000;
}

// Probes go out cycle by cycle in TTL order, every flow's at once, as far as the limit in
// flight allows.
void FlowTracer::pump()
{
    const int timeoutSeconds = std::max(1, (m_options.probeTimeoutMs + 999) / 1000);
    const int endSlot = m_firstSlot + int(m_probes.size());
    while (m_running && m_awaited < m_inFlightLimit && m_outstanding < m_engineLimit
        && m_nextSlot < endSlot) {
        const int slot = m_nextSlot++;
        Probe& probe = probeAt(slot);
        if (probe.state != State::NotSent)
            continue;
        const Flow& flow = m_flows.at(probe.flow);
        if (probe.ttl > flow.limit) {
            probe.state = State::Skipped;
            continue;
        }
        // Once the first cycle has found where the flow ends and how long its farthest answer
        // takes, a later cycle gives its probes up as soon as that allows: mtr-packet need not
        // hold them longer.
        probe.engineTimeoutSeconds = !flow.done || flow.longestRttUs == 0
            ? timeoutSeconds
            : int(std::min<qint64>(timeoutSeconds, 1 + giveUpAfterUs(flow.longestRttUs) / 1000000));
        MtrProbeRequest request;
        request.token = m_nextToken++;
        request.destination = m_destination;
        request.ttl = probe.ttl;
        request.protocol = m_options.protocol;
        request.port = m_options.destinationPort;
        request.localPort = localPort(probe.flow);
        request.timeoutSeconds = probe.engineTimeoutSeconds;
        m_slotOfToken.insert(request.token, slot);
        probe.state = State::InFlight;
        probe.outstanding = true;
        probe.sentUs = nowUs();
        ++m_outstanding;
        ++m_awaited;
        m_shell->WriteLine(MtrPacketProtocol::sendProbe(request));
    }
}

void FlowTracer::readOutput()
{
    if (!m_shell)
        return;
    // Output arrives in arbitrary pieces; an unfinished last line waits here for the rest.
    m_partialLine += m_shell->ReadAll();
    qsizetype end = 0;
    while (m_running && (end = m_partialLine.indexOf('\n')) >= 0) {
        QByteArray line = m_partialLine.left(end);
        m_partialLine.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        handleLine(line);
    }
    // Flows are updated first, so that a limit just lowered keeps pump from sending probes beyond
    // it.
    if (m_running) {
        updateFlows();
        pump();
    }
}

void FlowTracer::handleLine(const QByteArray& line)
{
    const std::optional<MtrPacketReply> reply = MtrPacketProtocol::parseReply(line);
    // A well-formed reply whose token is unknown is treated like any other text and lands among
    // the diagnostics.
    if (reply && m_slotOfToken.contains(reply->token)) {
        handleReply(*reply);
        return;
    }
    // What it says on standard error, for the message should it end.
    if (!line.trimmed().isEmpty()) {
        m_diagnostics.append(line.trimmed());
        if (m_diagnostics.size() > 5)
            m_diagnostics.removeFirst();
    }
}

void FlowTracer::handleReply(const MtrPacketReply& reply)
{
    using Kind = MtrPacketReply::Kind;
    m_heardFromEngine = true;
    const int slot = m_slotOfToken.take(reply.token);
    Probe& probe = probeAt(slot);
    if (probe.outstanding) {
        probe.outstanding = false;
        --m_outstanding;
    }
    Flow& flow = m_flows[probe.flow];
    forgetIfPastTheEnd(probe);
    const bool wanted = probe.state == State::InFlight;
    const QString destination = m_destination.toString();
    switch (reply.kind) {
    case Kind::Reply:
    case Kind::TtlExpired:
    case Kind::NoRoute: {
        // Past the flow's end, even a router's "no route" is no part of the trace.
        if (!wanted && (reply.kind != Kind::NoRoute || probe.ttl > flow.limit))
            return;
        if (wanted && !reply.address.isNull()) {
            const qint64 rtt = std::max<qint64>(0, reply.roundTripMicroseconds);
            flow.farthestAnsweredTtl = std::max(flow.farthestAnsweredTtl, probe.ttl);
            flow.longestRttUs = std::max(flow.longestRttUs, rtt);
            // Where a flow ends is settled once it has stopped; a later cycle only repeats it.
            if (reply.kind == Kind::Reply && !flow.done) {
                flow.limit = std::min(flow.limit, probe.ttl);
                flow.reached = true;
            }
            settle(probe, State::Answered);
            FlowProbeResult result { probe.cycle, probe.flow, probe.ttl, probe.index, true,
                reply.kind == Kind::Reply, reply.address, rtt / 1000.0, reply.mpls };
            emit probeResult(result);
        }
        if (reply.kind == Kind::NoRoute) {
            fail(reply.address.isNull()
                    ? QStringLiteral("There is no route to %1.").arg(destination)
                    : QStringLiteral("There is no route to %1: %2 says so at hop %3.")
                          .arg(destination, reply.address.toString())
                          .arg(probe.ttl));
        }
        return;
    }
    case Kind::NoReply:
        if (probe.state == State::InFlight)
            settle(probe, State::GivenUp);
        return;
    case Kind::ProbesExhausted:
        // mtr-packet holds fewer probes than we sent: send fewer at once and go on.
        if (m_outstanding == 0) {
            fail(QStringLiteral("mtr-packet refuses every probe as one too many in flight."));
            return;
        }
        m_engineLimit = std::max(1, std::min(m_engineLimit - 1, m_outstanding));
        if (probe.state == State::InFlight) {
            --m_awaited;
            probe.state = State::NotSent;
            m_nextSlot = std::min(m_nextSlot, slot);
        }
        return;
    case Kind::NetworkDown:
        fail(QStringLiteral("The network is down: no probe to %1 can be sent.").arg(destination));
        return;
    case Kind::PermissionDenied:
        fail(capabilityMessage(m_program));
        return;
    case Kind::InvalidArgument:
        fail(QStringLiteral("mtr-packet refused a probe to %1 as invalid%2.")
                 .arg(destination,
                     reply.reason.isEmpty()
                         ? QString()
                         : QStringLiteral(" (%1)").arg(QString::fromLatin1(reply.reason))));
        return;
    case Kind::Other:
        fail(QStringLiteral("mtr-packet answered a probe with \"%1\".")
                 .arg(QString::fromLatin1(reply.command + ' ' + reply.reason).trimmed()));
        return;
    }
}

// A probe past where its flow has been found to end is no part of the trace: it is awaited no
// longer, and what it may still bring is dropped.
void FlowTracer::forgetIfPastTheEnd(Probe& probe)
{
    if (probe.state == State::InFlight && probe.ttl > m_flows.at(probe.flow).limit) {
        --m_awaited;
        probe.state = State::Skipped;
    }
}

void FlowTracer::settle(Probe& probe, State state)
{
    if (probe.state == State::InFlight)
        --m_awaited;
    probe.state = state;
    if (state == State::GivenUp) {
        FlowProbeResult result;
        result.cycle = probe.cycle;
        result.flow = probe.flow;
        result.ttl = probe.ttl;
        result.probe = probe.index;
        emit probeResult(result);
    }
}

qint64 FlowTracer::giveUpAfterUs(qint64 longestRttUs)
{
    return std::max(kShortestGiveUpUs, longestRttUs * 5 / 4);
}

// A silent probe is given up once 1.25 times the longest round trip answered has passed, when
// something beyond it has answered, or else after its own timeout. In a later cycle of a
// watch, once the first cycle has ended, it has found how far the flow goes and how long its
// farthest answer takes: a probe that has not answered by then is lost, wherever it is. The next
// cycle of a watch starts on time, whatever the last is still waiting for.
void FlowTracer::tick()
{
    if (!m_running)
        return;
    const qint64 now = nowUs();
    const qint64 timeoutUs = qint64(m_options.probeTimeoutMs) * 1000;
    const bool moreCycles = m_options.cycles == 0 || m_cyclesBegun < m_options.cycles;
    if (moreCycles && now >= qint64(m_cyclesBegun) * m_options.intervalMs * 1000)
        startCycle();
    for (int slot = m_firstSlot; slot < m_nextSlot && m_running; ++slot) {
        Probe& probe = probeAt(slot);
        const qint64 elapsed = now - probe.sentUs;
        const qint64 answerDueUs = qint64(probe.engineTimeoutSeconds) * 1000000 + kSilenceGraceUs;
        if (probe.outstanding && elapsed > answerDueUs) {
            fail(QStringLiteral("mtr-packet stopped answering: no word on a probe for %1 s.")
                     .arg(elapsed / 1000000));
            return;
        }
        forgetIfPastTheEnd(probe);
        if (probe.state != State::InFlight)
            continue;
        const Flow& flow = m_flows.at(probe.flow);
        const bool known = flow.farthestAnsweredTtl > probe.ttl
            || (probe.cycle > 1 && flow.done && flow.farthestAnsweredTtl > 0);
        const qint64 wait = known ? giveUpAfterUs(flow.longestRttUs) : timeoutUs;
        if (elapsed >= wait)
            settle(probe, State::GivenUp);
    }
    if (m_running) {
        updateFlows();
        pump();
    }
}

void FlowTracer::updateFlows()
{
    bool allDone = true;
    for (int f = 0; f < m_flows.size(); ++f) {
        Flow& flow = m_flows[f];
        if (flow.done)
            continue;
        int silent = 0;
        bool settled = true;
        for (int ttl = 1; ttl <= flow.limit; ++ttl) {
            bool ttlSilent = true;
            for (int index = 0; index < m_options.probesPerTtl; ++index) {
                const State state = probeAt(slotOf(f, ttl, index)).state;
                if (state != State::GivenUp)
                    ttlSilent = false;
                if (state != State::Answered && state != State::GivenUp)
                    settled = false;
            }
            silent = ttlSilent ? silent + 1 : 0;
            if (silent >= m_options.silentRun && flow.farthestAnsweredTtl < ttl && settled) {
                flow.limit = ttl;
                break;
            }
        }
        if (settled) {
            flow.done = true;
            emit flowStopped(f, flow.limit, flow.reached);
            if (!m_running)
                return;
        } else {
            allDone = false;
        }
    }
    // A trace whose every probe went unanswered ends only once mtr-packet has said a word: one
    // that reads nothing must not pass for a silent network.
    m_flowsDone = allDone && m_heardFromEngine;
    endCycles();
}

// Cycles end in order, each once its probes up to where their flows end are settled.
void FlowTracer::endCycles()
{
    while (m_running && !m_openCycles.empty() && cycleSettled(m_openCycles.front())) {
        const int number = m_openCycles.front().number;
        m_openCycles.pop_front();
        emit cycleEnded(number);
        if (m_running && number == m_options.cycles)
            finish();
    }
    if (m_running)
        forgetEndedProbes();
}

bool FlowTracer::cycleSettled(const Cycle& cycle) const
{
    if (cycle.number == 1)
        return m_flowsDone;
    for (int slot = cycle.firstSlot; slot < cycle.endSlot; ++slot) {
        const Probe& probe = probeAt(slot);
        if (probe.ttl <= m_flows.at(probe.flow).limit && probe.state != State::Answered
            && probe.state != State::GivenUp)
            return false;
    }
    return true;
}

// A watch runs for hours: the probes of ended cycles go once mtr-packet has answered them.
void FlowTracer::forgetEndedProbes()
{
    const int open = m_openCycles.empty() ? m_firstSlot + int(m_probes.size())
                                          : m_openCycles.front().firstSlot;
    const int until = std::min(open, m_nextSlot);
    while (m_firstSlot < until && !m_probes.front().outstanding) {
        m_probes.pop_front();
        ++m_firstSlot;
    }
}

void FlowTracer::processEnded()
{
    if (!m_running || !m_shell)
        return;
    // The last output may hold replies that complete the trace, or the text that explains the
    // exit.
    readOutput();
    if (!m_running)
        return;
    // Read before fail, which gives up the shell.
    const int exitCode = m_shell->ExitCode();
    const QByteArray said = m_diagnostics.join(' ');
    if (said.contains("Permission denied") || said.contains("Operation not permitted")) {
        fail(capabilityMessage(m_program));
        return;
    }
    const QString status
        = exitCode >= 0 ? QStringLiteral("exit status %1").arg(exitCode) : QStringLiteral("killed");
    fail(QStringLiteral("mtr-packet ended in the middle of the trace (%1)%2")
             .arg(status,
                 said.isEmpty() ? QStringLiteral(".")
                                : QStringLiteral(": ") + QString::fromLocal8Bit(said)));
}

void FlowTracer::finish()
{
    // Everything is released before the signal, so a listener may call start from it.
    m_running = false;
    endProcess();
    emit finished();
}

void FlowTracer::fail(const QString& message)
{
    // The first ending wins: a failure after stop, finish or another failure stays silent.
    if (!m_running)
        return;
    m_running = false;
    endProcess();
    emit failed(message);
}

void FlowTracer::endProcess()
{
    m_tick.stop();
    m_lookup.cancel();
    if (m_shell) {
        Shell* shell = std::exchange(m_shell, nullptr);
        shell->disconnect(this);
        shell->Close();
        shell->deleteLater();
    }
}

void FlowTracer::stop()
{
    m_running = false;
    // Invalidates a beginProbing call that start has queued but the event loop has not yet run.
    ++m_generation;
    endProcess();
}
