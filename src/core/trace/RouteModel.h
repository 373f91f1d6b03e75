#pragma once

#include "core/geo/GeoLocation.h"
#include "core/probe/FlowTracer.h"
#include "core/trace/Hop.h"
#include "core/trace/HopFilter.h"
#include "core/trace/RoutePath.h"
#include "core/trace/RouteRecord.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class GeoSource;
class HopNames;
class NamePlaces;
class TraceRoute;

// One trace and everything it found: every hop line with its probes, which hops are listed,
// their locations, and how the trace ended. It owns the tracer and the geolocation source;
// the window and the command line both read it.
class RouteModel : public QObject {
    Q_OBJECT
public:
    explicit RouteModel(QObject* parent = nullptr);
    ~RouteModel() override;
    Q_DISABLE_COPY_MOVE(RouteModel)

    // Which tool traced: the classic one or the probe engine with its flows.
    enum class Engine { Traceroute, MtrPacket };

    TraceRoute* tracer() const { return m_tracer; }
    // The probe engine's tracer, which startFlows runs.
    FlowTracer* flowTracer() const { return m_flowTracer; }
    // Where the probe engine runs: in the flow tracer's own environment if it has one, or
    // else where the classic tool does.
    QProcessEnvironment probeEnvironment() const;
    GeoSource* source() const { return m_source; }
    // Makes source the one that locates listed hops (the model owns it); may be null.
    void setSource(GeoSource* source);
    // The database that names each hop's owner (the model owns it); may be null.
    void setOwnerDatabase(std::unique_ptr<OwnerDatabase> owners);
    const OwnerDatabase* ownerDatabase() const { return m_owners.get(); }
    // Looks up each listed hop's name by reverse DNS (the model owns names); null looks up
    // none. With names, a hop whose name carries a place that the times and the database's
    // country allow is placed there.
    void setNames(std::unique_ptr<HopNames> names);
    bool looksUpNames() const { return m_names != nullptr; }
    // No name lookup is queued or under way.
    bool namesSettled() const;

    // Decides which hops are listed; its lastip lives from one trace to the next.
    HopFilter filter;

    // Starts the tool for destination, on a new model or after clear(): the owner resets the
    // tracer and the source first, as a new trace asks, and then the model.
    void start(const QString& destination);
    // Traces destination along the option's flows with the probe engine, on a new model or
    // after clear(). Each flow becomes a path; the hops are numbered by TTL when the first
    // cycle ends, the first flow's probes in them and every other address seen as their
    // alternatives, and they are listed and located as the classic tool's are. Each later
    // cycle of a watch (the options' cycles) merges by flow and TTL into the paths and, for
    // the first flow, into the hops. A failure ends the trace with its message among the
    // messages, exit status 1, and the hops found so far: the answers of the cycles under way
    // count in them, as endAsItStands has them, and those cycles do not count in cycle().
    void startFlows(const QString& destination, const FlowTracerOptions& options);

    // Fills the model from a route traced elsewhere (or saved), on a new model or after clear():
    // each hop with its probes, times and annotations as the record gives them, listed by the
    // filter as the classic tool's steps are, located and owned as they are, and checked once
    // every lookup has ended; traceCompleted and finished follow as for a trace.
    void load(const RouteRecord& record);
    // What made the route: "traceroute" or "mtr-packet" for a trace here, else the record's
    // engine ("ripe-atlas", "scamper", "mtr", "trippy").
    QString engineName() const;
    // Where a route read from a file was traced; none for a route traced here.
    const std::optional<RecordVantage>& vantage() const { return m_vantage; }

    // Keeps every answer of the source from one route to the next (clear() forgets them only
    // when off), so that an address asked about before is answered at once: the routes of one
    // file share their lookups.
    void setSharesAnswers(bool shares) { m_sharesAnswers = shares; }

    // Forgets the last trace, once the owner has reset the tracer and the source; the only
    // place where the model's own record of a trace is emptied.
    void clear();
    // Runs the tool again for the same destination, as the next cycle of a watch: its hop
    // lines merge into the hops of the same number and lists no new hop.
    void startCycle();
    // 1 for the first trace, then one more for each startCycle; 0 before any.
    int cycle() const { return m_cycle; }
    // Ends the trace under way at once and keeps what it found, as the end of a watch asks:
    // the classic tool's lines so far have merged already, the probe engine's answers of the
    // cycles under way merge now. Those cycles do not count in cycle(); no traceCompleted
    // follows, finished does once the lookups have ended.
    void endAsItStands();

    // A hop step as the tracer reports it: the filter decides whether it is listed, and a
    // listed hop is queued on the source.
    void GotStep(const QString& address, const QString& time);

    const QList<Hop>& hops() const { return m_hops; }
    Engine engine() const { return m_engine; }
    // The probes' protocol: the classic tool sends UDP.
    ProbeProtocol protocol() const { return m_protocol; }
    // One path a flow of the probe engine; none for the classic tool.
    const QList<RoutePath>& paths() const { return m_paths; }
    // The listed hop whose address is this one (ignoring case), the first of them; -1 when
    // none is.
    int listedHop(const QString& address) const;
    // Answers that found their listed hop (the map joins that many hops, from the first).
    int locatedCount() const { return m_located; }

    QString destination() const { return m_destination; }
    // The address the tool resolved the destination to, from its heading line.
    QString resolvedAddress() const { return m_resolved; }
    bool traceEnded() const { return m_traceEnded; }
    // When the trace began and last ended, in UTC; invalid before.
    QDateTime started() const { return m_started; }
    QDateTime ended() const { return m_ended; }
    // The address this machine traced from, as its routing table chooses towards the resolved
    // address; empty before that is known.
    QString sourceAddress() const { return m_sourceAddress; }
    // After the trace: whether the destination itself answered a probe.
    bool reached() const { return m_reached; }
    int exitStatus() const { return m_exitStatus; }
    QStringList messages() const { return m_messages; }
    // Lookups the source gave up on.
    int unansweredLookups() const { return m_unanswered; }
    // Hops marked doubtful by the speed-of-light check, as it stands now.
    int doubtfulCount() const;
    // Where an address that a hop answered from in a later cycle, or along another flow than
    // the first, is, once looked up.
    std::optional<GeoLocation> laterAddressLocation(const QString& address) const;
    // The trace has ended and no lookup is waiting for its answer.
    bool isFinished() const { return m_traceEnded && m_pendingLookups == 0; }

signals:
    void hopAdded(int index);
    // A later cycle's line merged into this hop.
    void hopUpdated(int index);
    // A cycle has ended and merged into the hops, with either tool.
    void cycleEnded(int cycle);
    void hopListed(int index);
    void hopLocated(int index);
    // Every answer of the source, also one that matches no listed hop.
    void locationAnswered(const GeoLocation& answer);
    // The tool has ended; lookups may still be under way.
    void traceCompleted();
    // The trace has ended and every lookup has been answered or given up.
    void finished();
    // The speed-of-light check has marked or cleared hops.
    void doubtsChanged();
    // A listed hop's name lookup has ended (its name may be empty).
    void hopNamed(int index);
    // Every name lookup asked so far has ended.
    void namesAnswered();
    // A located hop's place changed after its answer: its name gave it, or no longer does.
    void placeChanged(int index);

private:
    void hopLine(const QString& line);
    // The step of a hop the model built itself (from the probe engine or a record), as the
    // classic tool's step follows its line.
    void stepOfHop(int index, const QString& address);
    void otherLine(const QString& line);
    void onTraceCompleted();
    void gotLocation(const QString& target, const QString& city, const QString& state,
        const QString& country, const QString& latitude, const QString& longitude);
    void noAnswer(const QString& target);
    void askedUnanswered(const QString& asked);
    void lookupEnded();
    void checkLocations();
    void gotName(const QString& address, const QString& name);
    // Places each listed hop whose name carries a place the route allows, from its database
    // answer; the indices of the hops whose place changed.
    QList<int> placeFromNames();
    bool canLocate() const;
    void queueLookup(const QString& address, int hopIndex);
    static QString key(const QString& address);

    void findOwner(Hop& hop) const;
    void flowStopped(int flow, int lastTtl, bool reachedDestination);
    void flowCycleEnded(int cycle);
    void flowsEnded(bool failed, const QString& message);
    QList<FlowProbeResult> takeFlowResults(int cycle);
    void buildFlowHops();
    void buildPaths(const QList<FlowProbeResult>& firstCycle);
    void addFlowHops();
    void mergeFlowCycle(int cycle, const QList<FlowProbeResult>& results);
    void mergeCyclesUnderWay();
    void gatherAlternatives(Hop& hop) const;
    void lookUpNewAddresses(int hopIndex);
    void endTrace();
    // The time the trace ended and, once, the address it went out from.
    void noteEnd();

    TraceRoute* m_tracer = nullptr;
    FlowTracer* m_flowTracer = nullptr;
    Engine m_engine = Engine::Traceroute;
    ProbeProtocol m_protocol = ProbeProtocol::Udp;
    QList<RoutePath> m_paths;
    // The probe engine's results as they come, and where each flow stopped: its last TTL and
    // whether the destination answered there.
    QList<FlowProbeResult> m_flowResults;
    QHash<int, std::pair<int, bool>> m_flowEnds;
    // The paths and hops have been built from the first cycle.
    bool m_flowHopsBuilt = false;
    std::unique_ptr<OwnerDatabase> m_owners;
    std::unique_ptr<HopNames> m_names;
    // The places router names carry, loaded when the first name comes; the error once it failed.
    std::unique_ptr<NamePlaces> m_namePlaces;
    QString m_namePlacesError;
    // The source's answers by address, with the source's name, kept across routes when shared.
    bool m_sharesAnswers = false;
    QHash<QString, std::pair<GeoLocation, QString>> m_answers;
    GeoSource* m_source = nullptr;
    QList<Hop> m_hops;
    // The first listed hop of each address, so that an answer finds its hop at once.
    QHash<QString, int> m_listedByAddress;
    // The hop of the last hop line, until its step comes; a merged line lists nothing.
    int m_lineHop = -1;
    bool m_lineMerged = false;
    int m_cycle = 0;
    // The first hop of each number, where later cycles merge.
    QHash<int, int> m_hopByNumber;
    // Every address a hop answered from, and what those of later cycles were found to be.
    QHash<QString, int> m_seen;
    QHash<QString, GeoLocation> m_laterLocations;
    int m_pendingLookups = 0;
    // The addresses asked of the source, in queue order, until their answers come.
    QStringList m_asked;
    int m_located = 0;
    int m_unanswered = 0;
    QString m_destination;
    QString m_resolved;
    // The engine and vantage point of a route read from a file.
    QString m_recordEngine;
    std::optional<RecordVantage> m_vantage;
    QDateTime m_started;
    QDateTime m_ended;
    QString m_sourceAddress;
    bool m_traceEnded = false;
    bool m_reached = false;
    int m_exitStatus = -1;
    QStringList m_messages;
};
