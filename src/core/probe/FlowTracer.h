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

class Shell;

// What one probe of one flow found: a router or the destination that answered, or nothing.
struct FlowProbeResult {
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
    // UDP flows are constant: each has its own local port and all share one destination port,
    // so a balancer that hashes on the flow sends all of a flow's probes down one path. ICMP
    // probes carry no ports. TCP probes cannot be held to one flow: mtr-packet opens each from
    // a new local port.
    ProbeProtocol protocol = ProbeProtocol::Udp;
    quint16 destinationPort = 33434;
    int flows = 8;
    int probesPerTtl = 2;
    int maxHops = 30;
    // A flow stops after this many TTLs in a row without an answer and nothing answered beyond.
    int silentRun = 5;
    int probeTimeoutMs = 5000;
    int maxInFlight = 128;
    // The local port of flow 0, flow i has the next i; 0 picks one from the process id.
    quint16 firstLocalPort = 0;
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
    // mtr-packet is found on this environment's PATH and runs in it.
    void setEnvironment(const QProcessEnvironment& environment) { m_environment = environment; }

    // An address, or a name resolved once before the first probe. Results, then finished or
    // failed, follow from the event loop.
    void start(const QString& destination);
    // Ends the trace; no signal follows.
    void stop();
    bool isRunning() const { return m_running; }
    IpAddress destinationAddress() const { return m_destination; }
    quint16 localPort(int flow) const { return static_cast<quint16>(m_firstLocalPort + flow); }

signals:
    void probeResult(const FlowProbeResult& result);
    // The flow's last TTL: the destination's lowest, or where it stopped. A result above it
    // may have come first (probes of every TTL are out at once); it is not part of the path.
    void flowStopped(int flow, int lastTtl, bool reachedDestination);
    void finished();
    // The trace ended early; the results given so far stand.
    void failed(const QString& message);

private:
    enum class State { NotSent, InFlight, Answered, GivenUp };
    struct Probe {
        int flow = 0;
        int ttl = 0;
        int index = 0;
        State state = State::NotSent;
        // Sent and not yet answered by mtr-packet, even when given up here.
        bool outstanding = false;
        qint64 sentUs = 0;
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
    void settle(Probe& probe, State state);
    void updateFlows();
    void finish();
    void fail(const QString& message);
    void endProcess();
    int slotOf(int flow, int ttl, int index) const;
    qint64 nowUs() const;

    FlowTracerOptions m_options;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    IpAddress m_destination;
    QString m_program;
    Shell* m_shell = nullptr;
    QTimer m_tick;
    QElapsedTimer m_clock;
    QList<Probe> m_probes;
    QList<Flow> m_flows;
    QHash<int, int> m_slotOfToken;
    QList<QByteArray> m_diagnostics;
    QByteArray m_partialLine;
    int m_firstLocalPort = 0;
    int m_nextSlot = 0;
    int m_nextToken = 1;
    int m_outstanding = 0;
    int m_inFlightLimit = 0;
    HostLookup m_lookup;
    int m_generation = 0;
    bool m_running = false;
    bool m_heardFromEngine = false;
};
