#pragma once

#include "MtrPacketProtocol.h"
#include "core/probe/HostLookup.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QTimer>

#include <deque>
#include <optional>

class Shell;

// What one probe of one flow found: a router or the destination that answered, or nothing.
struct FlowProbeResult {
    // 1 for a single trace; a watch counts its cycles from 1.
    int cycle = 1;
    int flow = 0;
    int ttl = 0;
    int probe = 0;
    // False when the probe was given up.
    bool answered = false;
    // The destination itself answered, not a router on the way.
    bool destination = false;
    IpAddress address;
    double rttMs = 0;
    QList<MplsLabel> mpls;
};

struct FlowTracerOptions {
    // mtr-packet numbers its probes from 33000 up to 65535 and round again, and takes a reply
    // to a UDP probe whose destination or local port equals the number of a probe still out
    // for that probe's: a flow's ports stay below, where no number can be mistaken for them.
    static constexpr quint16 kFirstEngineNumber = 33000;
    static constexpr quint16 kUdpPort = 32434;

    // UDP flows are constant: each has its own local port and all share one destination port,
    // so a balancer that hashes on the flow sends all of a flow's probes down one path. ICMP
    // probes carry no ports. TCP probes cannot be held to one flow: mtr-packet opens each from
    // a new local port, and so it does for UDP over IPv6 (MtrPacketProtocol::keepsLocalPort).
    ProbeProtocol protocol = ProbeProtocol::Udp;
    quint16 destinationPort = kUdpPort;
    int flows = 8;
    int probesPerTtl = 2;
    int maxHops = 30;
    // A flow stops after this many TTLs in a row without an answer and nothing answered beyond.
    int silentRun = 5;
    int probeTimeoutMs = 5000;
    // Probes awaited at once, and at least every flow's probes of a silent run and one TTL
    // more: a silent hop is given up once a TTL beyond it has answered, so those must be out
    // with it. One given up no longer counts, though mtr-packet holds it until its own
    // timeout: of those it holds at most kMostHeldByEngine.
    int maxInFlight = 128;
    static constexpr int kMostHeldByEngine = 1000;
    // The local port of flow 0, flow i has the next i; 0 picks one from the process id.
    quint16 firstLocalPort = 0;
    // A watch: a new cycle of probes every interval, whether or not the last has ended; 0
    // cycles watches until stopped. The first cycle finds where each flow ends, the later
    // ones probe every TTL up to there once more.
    int cycles = 1;
    int intervalMs = 1000;
};

// Traces the route to one destination along several flows at once through mtr-packet, the
// probe engine of Debian's mtr-tiny, which holds the raw-socket capability itself.
class FlowTracer : public QObject {
    Q_OBJECT
public:
    explicit FlowTracer(QObject* parent = nullptr);
    ~FlowTracer() override;
    Q_DISABLE_COPY_MOVE(FlowTracer)

    void setOptions(const FlowTracerOptions& options) { m_options = options; }
    const FlowTracerOptions& options() const { return m_options; }
    // mtr-packet is found on this environment's PATH and runs in it; without one of its own,
    // in the system's.
    void setEnvironment(const QProcessEnvironment& environment) { m_environment = environment; }
    bool hasEnvironment() const { return m_environment.has_value(); }
    QProcessEnvironment environment() const
    {
        return m_environment.value_or(QProcessEnvironment::systemEnvironment());
    }
    // Where mtr-packet is on the environment's PATH; empty when it is not there.
    static QString findEngine(const QProcessEnvironment& environment);

    // An address, or a name resolved once before the first probe. Results, then finished or
    // failed, follow from the event loop.
    void start(const QString& destination);
    // The same in the given environment, for this trace only.
    void start(const QString& destination, const QProcessEnvironment& environment);
    // Ends the trace; no signal follows.
    void stop();
    bool isRunning() const { return m_running; }
    IpAddress destinationAddress() const { return m_destination; }
    // The local port the flow's probes leave from, 0 where mtr-packet picks a new one each.
    quint16 localPort(int flow) const;

signals:
    void probeResult(const FlowProbeResult& result);
    // The flow's last TTL: the destination's lowest, or where it stopped. A result above it
    // may have come first (probes of every TTL are out at once); it is not part of the path.
    void flowStopped(int flow, int lastTtl, bool reachedDestination);
    // Every probe of the cycle (and of those before it) has answered or been given up; the
    // first cycle ends once every flow has stopped.
    void cycleEnded(int cycle);
    // After the last cycle has ended.
    void finished();
    // The trace ended early; the results given so far stand.
    void failed(const QString& message);

private:
    // A probe past where its flow ended by the time its turn came is Skipped, never sent.
    enum class State { NotSent, InFlight, Answered, GivenUp, Skipped };
    struct Probe {
        int cycle = 1;
        int flow = 0;
        int ttl = 0;
        int index = 0;
        State state = State::NotSent;
        // Sent and not yet answered by mtr-packet, even when given up here.
        bool outstanding = false;
        qint64 sentUs = 0;
        // mtr-packet's own timeout for it, in seconds.
        int engineTimeoutSeconds = 1;
    };
    // A cycle's probes are the slots from firstSlot up to endSlot.
    struct Cycle {
        int number = 1;
        int firstSlot = 0;
        int endSlot = 0;
    };
    struct Flow {
        int limit = 0;
        bool reached = false;
        bool done = false;
        int farthestAnsweredTtl = 0;
        qint64 longestRttUs = 0;
    };

    void hostLookedUp(const Expected<IpAddress>& address);
    void beginProbing();
    void readOutput();
    void processEnded();
    void handleLine(const QByteArray& line);
    void handleReply(const MtrPacketReply& reply);
    void pump();
    void tick();
    void startCycle();
    void endCycles();
    bool cycleSettled(const Cycle& cycle) const;
    void forgetEndedProbes();
    Probe& probeAt(int slot) { return m_probes[std::size_t(slot - m_firstSlot)]; }
    const Probe& probeAt(int slot) const { return m_probes[std::size_t(slot - m_firstSlot)]; }
    void settle(Probe& probe, State state);
    void forgetIfPastTheEnd(Probe& probe);
    void updateFlows();
    void finish();
    void fail(const QString& message);
    void endProcess();
    // The first cycle's slot of a probe.
    int slotOf(int flow, int ttl, int index) const;
    // How long a silent probe is waited for once something as far has answered.
    static qint64 giveUpAfterUs(qint64 longestRttUs);
    qint64 nowUs() const;

    FlowTracerOptions m_options;
    std::optional<QProcessEnvironment> m_environment;
    QProcessEnvironment m_runEnvironment;
    IpAddress m_destination;
    QString m_program;
    Shell* m_shell = nullptr;
    QTimer m_tick;
    QElapsedTimer m_clock;
    // Every cycle's probes in sending order, from slot m_firstSlot on: those of ended cycles
    // that mtr-packet has answered are forgotten.
    std::deque<Probe> m_probes;
    int m_firstSlot = 0;
    // The cycles begun and not yet ended, oldest first.
    std::deque<Cycle> m_openCycles;
    int m_cyclesBegun = 0;
    QList<Flow> m_flows;
    QHash<int, int> m_slotOfToken;
    QList<QByteArray> m_diagnostics;
    QByteArray m_partialLine;
    int m_firstLocalPort = 0;
    int m_nextSlot = 0;
    int m_nextToken = 1;
    // Probes sent and not yet answered by mtr-packet, and of those the ones still awaited.
    int m_outstanding = 0;
    int m_awaited = 0;
    int m_inFlightLimit = 0;
    int m_engineLimit = 0;
    HostLookup m_lookup;
    int m_generation = 0;
    bool m_running = false;
    bool m_heardFromEngine = false;
    // Every flow has stopped, and mtr-packet has said a word: the first cycle is over.
    bool m_flowsDone = false;
};
