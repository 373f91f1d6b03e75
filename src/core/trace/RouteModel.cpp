#include "RouteModel.h"

#include "core/base/ErrorConvention.h"
#include "core/base/Text.h"
#include "core/geo/GeoSource.h"
#include "core/geo/NamePlaces.h"
#include "core/probe/HopNames.h"
#include "core/probe/SourceAddress.h"
#include "core/trace/PlaceFromName.h"
#include "core/trace/SpeedOfLight.h"
#include "core/trace/TraceRoute.h"

#include <QSet>

#include <algorithm>

using namespace gBrindlewickGlobals;

namespace {

// No route is longer than the tool's largest hop limit: the check looks no further.
constexpr int kMostCheckedHops = 255;

Probe probeOf(const FlowProbeResult& result)
{
    Probe probe;
    if (result.answered) {
        probe.address = result.address.toString();
        probe.rttMs = result.rttMs;
        probe.mpls = result.mpls;
    }
    return probe;
}

// In flow, TTL and probe order.
void sortResults(QList<FlowProbeResult>& results)
{
    std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) {
        return std::tie(a.flow, a.ttl, a.probe) < std::tie(b.flow, b.ttl, b.probe);
    });
}

// Takes the most specific name that is not blank: city, then state, then country, and the listed
// address when all three are blank.
QString placeName(const Hop& hop)
{
    for (const QString& name : { hop.location.city, hop.location.state, hop.location.country })
        if (!name.trimmed().isEmpty())
            return name.trimmed();
    return hop.listedAddress.trimmed();
}

// The sample of a listed hop as it stands.
SpeedOfLight::HopSample sampleOf(const Hop& hop)
{
    SpeedOfLight::HopSample sample;
    sample.number = hop.number;
    sample.listed = true;
    const std::optional<Coordinates> place = hop.location.coordinates();
    sample.located = hop.lookup == Hop::Lookup::Answered && place;
    sample.latitude = place ? place->latitude : 0;
    sample.longitude = place ? place->longitude : 0;
    sample.place = placeName(hop);
    sample.timeMs = hop.bestTime();
    sample.placeFromName = hop.locationSource == QLatin1String(PlaceFromName::kSource);
    return sample;
}

// "traceroute to example.org (93.184.216.34), 30 hops max, 60 byte packets"
QString resolvedFromHeading(const QString& line)
{
    if (!line.startsWith(QStringLiteral("traceroute to ")))
        return {};
    const qsizetype open = line.indexOf(QStringLiteral(" ("));
    // Searching from the opening bracket keeps an earlier ")" from ending the address; the heading
    // above yields 93.184.216.34.
    const qsizetype close = open < 0 ? -1 : line.indexOf(QLatin1Char(')'), open);
    return close < 0 ? QString() : line.mid(open + 2, close - open - 2);
}

} // namespace

RouteModel::RouteModel(QObject* parent)
    : QObject(parent)
    , m_tracer(new TraceRoute(this))
    , m_flowTracer(new FlowTracer(this))
{
    connect(m_tracer, &TraceRoute::GotHopLine, this, &RouteModel::hopLine);
    connect(m_tracer, &TraceRoute::GotOtherLine, this, &RouteModel::otherLine);
    connect(m_tracer, &TraceRoute::GotStep, this, &RouteModel::GotStep);
    connect(m_tracer, &TraceRoute::TraceCompleted, this, &RouteModel::onTraceCompleted);
    connect(m_flowTracer, &FlowTracer::probeResult, this,
        [this](const FlowProbeResult& result) { m_flowResults.append(result); });
    connect(m_flowTracer, &FlowTracer::flowStopped, this, &RouteModel::flowStopped);
    connect(m_flowTracer, &FlowTracer::cycleEnded, this, &RouteModel::flowCycleEnded);
    connect(m_flowTracer, &FlowTracer::finished, this, [this] { flowsEnded(false, {}); });
    connect(m_flowTracer, &FlowTracer::failed, this,
        [this](const QString& message) { flowsEnded(true, message); });
}

RouteModel::~RouteModel()
{
    // Closed here while the model's members still exist; the tracer itself is a child and is
    // deleted later, by the QObject destructor.
    m_tracer->Close();
}

void RouteModel::setSource(GeoSource* source)
{
    // The model owns its source: the old one is deleted here, the new one by the next call or, as
    // a child, with the model. The argument must therefore be another object than the current
    // source.
    delete m_source;
    m_source = source;
    if (!m_source)
        return;
    m_source->setParent(this);
    connect(m_source, &GeoSource::GotLocation, this, &RouteModel::gotLocation);
    connect(m_source, &GeoSource::NoAnswer, this, &RouteModel::noAnswer);
}

void RouteModel::setOwnerDatabase(std::unique_ptr<OwnerDatabase> owners)
{
    m_owners = std::move(owners);
}

void RouteModel::setNames(std::unique_ptr<HopNames> names)
{
    m_names = std::move(names);
    if (!m_names)
        return;
    connect(m_names.get(), &HopNames::named, this, &RouteModel::gotName);
    connect(m_names.get(), &HopNames::allAnswered, this, &RouteModel::namesAnswered);
}

bool RouteModel::namesSettled() const
{
    return !m_names || m_names->idle();
}

void RouteModel::gotName(const QString& address, const QString& name)
{
    Guarded(CatchWay::Silent, "RM/GN", [&] {
        QList<int> named;
        for (int i = 0; i < m_hops.size(); ++i) {
            Hop& hop = m_hops[i];
            if (hop.listed && key(Text::Trim(hop.listedAddress)) == key(address)) {
                hop.name = name;
                named.append(i);
            }
        }
        for (const int index : std::as_const(named))
            emit hopNamed(index);
        // Once the trace and its lookups have ended, a name that comes later may still place
        // its hop; before that, the end does it.
        if (!name.isEmpty() && !named.isEmpty() && isFinished())
            checkLocations();
    });
}

void RouteModel::findOwner(Hop& hop) const
{
    if (!m_owners)
        return;
    const QString address = hop.knownAddress();
    hop.owner = address.isEmpty() ? std::nullopt : m_owners->lookup(address);
}

void RouteModel::clear()
{
    m_hops.clear();
    m_listedByAddress.clear();
    m_lineHop = -1;
    m_lineMerged = false;
    m_cycle = 0;
    m_hopByNumber.clear();
    m_seen.clear();
    m_laterLocations.clear();
    m_pendingLookups = 0;
    m_asked.clear();
    m_located = 0;
    m_unanswered = 0;
    m_destination.clear();
    m_resolved.clear();
    m_recordEngine.clear();
    m_vantage.reset();
    m_started = {};
    m_ended = {};
    m_sourceAddress.clear();
    m_traceEnded = false;
    m_reached = false;
    m_exitStatus = -1;
    m_messages.clear();
    m_engine = Engine::Traceroute;
    m_protocol = ProbeProtocol::Udp;
    m_paths.clear();
    m_flowResults.clear();
    m_flowEnds.clear();
    m_flowHopsBuilt = false;
    if (m_names)
        m_names->clear();
    if (!m_sharesAnswers)
        m_answers.clear();
}

QString RouteModel::engineName() const
{
    if (!m_recordEngine.isEmpty())
        return m_recordEngine;
    return m_engine == Engine::MtrPacket ? QStringLiteral("mtr-packet")
                                         : QStringLiteral("traceroute");
}

void RouteModel::load(const RouteRecord& record)
{
    m_recordEngine = record.engine;
    if (!record.vantage.engine.isEmpty() || !record.vantage.probeId.isEmpty()
        || !record.vantage.sourceAddress.isEmpty() || record.vantage.time.isValid())
        m_vantage = record.vantage;
    m_engine
        = record.engine == QLatin1String("mtr-packet") ? Engine::MtrPacket : Engine::Traceroute;
    m_protocol = record.protocol == QLatin1String("icmp")
        ? ProbeProtocol::Icmp
        : (record.protocol == QLatin1String("tcp") ? ProbeProtocol::Tcp : ProbeProtocol::Udp);
    m_cycle = 1;
    m_destination = record.destination;
    m_resolved = record.destinationAddress;
    m_started = record.started;
    m_ended = record.ended;
    m_sourceAddress = record.sourceAddress;
    for (const RecordHop& recorded : record.hops) {
        Hop hop;
        hop.number = recorded.number;
        hop.lastCycle = 1;
        hop.probes = recorded.probes;
        hop.record(hop.probes);
        for (const RecordHost& host : recorded.hosts)
            if (!hop.addresses.contains(host.address))
                hop.addresses.append(host.address);
        if (const HeldOptional<RecordStatistics>& figures = recorded.statistics) {
            const int answered = figures->received.value_or(figures->lossPercent
                    ? int(std::lround(figures->sent * (100.0 - *figures->lossPercent) / 100.0))
                    : figures->sent);
            hop.statistics = HopStatistics::fromFigures(figures->sent, answered, figures->last,
                figures->average, figures->best, figures->worst, figures->jitter);
        }
        hop.name = recorded.name();
        findOwner(hop);
        m_hops.append(std::move(hop));
        const int index = int(m_hops.size()) - 1;
        if (!m_hopByNumber.contains(recorded.number))
            m_hopByNumber.insert(recorded.number, index);
        emit hopAdded(index);
        // Listed as the classic tool's step names it: the first address that answered, or "*".
        const QString first = m_hops.at(index).knownAddress();
        stepOfHop(index, first.isEmpty() ? QStringLiteral("*") : first);
    }
    m_reached = record.reached;
    m_exitStatus = 0;
    m_traceEnded = true;
    emit traceCompleted();
    if (isFinished()) {
        checkLocations();
        emit finished();
    }
}

void RouteModel::start(const QString& destination)
{
    m_flowTracer->stop();
    m_cycle = 1;
    m_started = QDateTime::currentDateTimeUtc();
    m_destination = Text::TrimBlanks(destination);
    m_tracer->Trace(destination);
}

void RouteModel::startFlows(const QString& destination, const FlowTracerOptions& options)
{
    m_cycle = 1;
    m_started = QDateTime::currentDateTimeUtc();
    m_engine = Engine::MtrPacket;
    m_protocol = options.protocol;
    m_destination = Text::TrimBlanks(destination);
    m_flowTracer->setOptions(options);
    m_flowTracer->start(m_destination, probeEnvironment());
}

QProcessEnvironment RouteModel::probeEnvironment() const
{
    return m_flowTracer->hasEnvironment() ? m_flowTracer->environment() : m_tracer->environment();
}

void RouteModel::flowStopped(int flow, int lastTtl, bool reachedDestination)
{
    m_flowEnds.insert(flow, { lastTtl, reachedDestination });
}

QList<FlowProbeResult> RouteModel::takeFlowResults(int cycle)
{
    const auto later = std::stable_partition(m_flowResults.begin(), m_flowResults.end(),
        [cycle](const FlowProbeResult& result) { return result.cycle == cycle; });
    QList<FlowProbeResult> taken(m_flowResults.begin(), later);
    m_flowResults.erase(m_flowResults.begin(), later);
    sortResults(taken);
    return taken;
}

void RouteModel::buildFlowHops()
{
    if (m_flowHopsBuilt)
        return;
    m_flowHopsBuilt = true;
    buildPaths(takeFlowResults(1));
    addFlowHops();
}

void RouteModel::flowCycleEnded(int cycle)
{
    Guarded(CatchWay::Silent, "RM/FC", [&] {
        if (cycle == 1)
            buildFlowHops();
        else
            mergeFlowCycle(cycle, takeFlowResults(cycle));
        emit cycleEnded(cycle);
    });
}

// The answers of the cycles that had not ended when the probe engine did count as those of
// any cycle; the cycles themselves count neither in cycle() nor in whether the destination
// answered. A first cycle cut short makes the hops of what it found.
void RouteModel::mergeCyclesUnderWay()
{
    const int finished = m_flowHopsBuilt ? m_cycle : 0;
    const bool reached = m_reached;
    const int cycle = m_cycle;
    buildFlowHops();
    sortResults(m_flowResults);
    QList<int> running;
    for (const FlowProbeResult& result : std::as_const(m_flowResults))
        if (result.cycle > finished && !running.contains(result.cycle))
            running.append(result.cycle);
    std::sort(running.begin(), running.end());
    for (const int number : std::as_const(running))
        mergeFlowCycle(number, takeFlowResults(number));
    m_flowResults.clear();
    m_cycle = cycle;
    m_reached = reached;
}

void RouteModel::flowsEnded(bool failed, const QString& message)
{
    Guarded(CatchWay::Silent, "RM/FE", [&] {
        // A trace that fails keeps what it found, in its first cycle as in a watch's later
        // ones.
        mergeCyclesUnderWay();
        const IpAddress resolved = m_flowTracer->destinationAddress();
        m_resolved = resolved.isNull() ? QString() : resolved.toString();
        m_exitStatus = failed ? 1 : 0;
        if (failed)
            m_messages.append(message);
        // A watch's later cycles say for themselves whether the destination answered.
        if (m_cycle <= 1)
            m_reached = std::any_of(m_paths.cbegin(), m_paths.cend(),
                [](const RoutePath& path) { return path.reached; });
        endTrace();
    });
}

void RouteModel::buildPaths(const QList<FlowProbeResult>& results)
{
    m_paths.clear();
    // Nothing came back when nothing was sent (the name was not found, the tool is missing).
    if (results.isEmpty())
        return;
    const FlowTracerOptions& options = m_flowTracer->options();
    QList<int> last(options.flows, 0);
    for (const FlowProbeResult& result : results)
        if (result.flow >= 0 && result.flow < options.flows)
            last[result.flow] = std::max(last.at(result.flow), result.ttl);
    // Probes of every TTL are out at once: those past where a flow stopped are not its path.
    for (auto end = m_flowEnds.cbegin(); end != m_flowEnds.cend(); ++end)
        if (end.key() >= 0 && end.key() < options.flows)
            last[end.key()] = end->first;
    for (int flow = 0; flow < options.flows; ++flow) {
        RoutePath path;
        path.protocol = options.protocol;
        path.sourcePort = m_flowTracer->localPort(flow);
        path.destinationPort
            = options.protocol == ProbeProtocol::Icmp ? quint16(0) : options.destinationPort;
        path.reached = m_flowEnds.value(flow).second;
        for (int ttl = 1; ttl <= last.at(flow); ++ttl)
            path.hops.append(PathHop { ttl, {}, {} });
        m_paths.append(path);
    }
    for (const FlowProbeResult& result : results) {
        if (result.flow < 0 || result.flow >= options.flows || result.ttl < 1
            || result.ttl > last.at(result.flow))
            continue;
        PathHop& at = m_paths[result.flow].hops[result.ttl - 1];
        at.probes.append(probeOf(result));
        at.statistics.add(at.probes.constLast().rttMs);
    }
}

// Every other address than the hop's first that a flow saw at its number, with the flows and
// this cycle's probes of those flows there: an answer counts for the address it came from, a
// loss for each alternative its flow is on.
void RouteModel::gatherAlternatives(Hop& hop) const
{
    // The first flow may answer only in a later cycle: its address is then no alternative.
    const QString shown = hop.addresses.value(0);
    hop.alternatives.removeIf([&](const HopAlternative& other) {
        return other.address.compare(shown, Qt::CaseInsensitive) == 0;
    });
    for (int flow = 0; flow < m_paths.size(); ++flow) {
        const QList<PathHop>& pathHops = m_paths.at(flow).hops;
        if (hop.number < 1 || hop.number > pathHops.size())
            continue;
        for (const Probe& probe : pathHops.at(hop.number - 1).probes) {
            if (!probe.answered()) {
                for (HopAlternative& other : hop.alternatives) {
                    if (other.flows.contains(flow))
                        other.statistics.add(std::nullopt);
                }
                continue;
            }
            if (probe.address.compare(shown, Qt::CaseInsensitive) == 0)
                continue;
            auto found = std::find_if(hop.alternatives.begin(), hop.alternatives.end(),
                [&](const HopAlternative& other) { return other.address == probe.address; });
            if (found == hop.alternatives.end())
                found = hop.alternatives.insert(hop.alternatives.end(), { probe.address, {} });
            if (!found->flows.contains(flow)) {
                found->flows.append(flow);
                std::sort(found->flows.begin(), found->flows.end());
            }
            found->statistics.add(probe.rttMs);
        }
    }
}

// A later cycle of a watch: each path's TTLs take this cycle's probes and count them; the
// hops take the first flow's. The list keeps its rows.
void RouteModel::mergeFlowCycle(int cycle, const QList<FlowProbeResult>& results)
{
    m_cycle = cycle;
    // Whether the destination answered in this cycle, not in some earlier one.
    bool reached = false;
    QSet<std::pair<int, int>> merged;
    for (const FlowProbeResult& result : results) {
        if (result.flow < 0 || result.flow >= m_paths.size() || result.ttl < 1
            || result.ttl > m_paths.at(result.flow).hops.size())
            continue;
        PathHop& at = m_paths[result.flow].hops[result.ttl - 1];
        if (!merged.contains({ result.flow, result.ttl })) {
            merged.insert({ result.flow, result.ttl });
            at.probes.clear();
        }
        at.probes.append(probeOf(result));
        at.statistics.add(at.probes.constLast().rttMs);
        if (result.answered && result.destination) {
            m_paths[result.flow].reached = true;
            reached = true;
        }
    }
    for (auto number = m_hopByNumber.cbegin(); number != m_hopByNumber.cend(); ++number) {
        const int index = number.value();
        Hop& hop = m_hops[index];
        if (m_paths.isEmpty() || !merged.contains({ 0, hop.number }))
            continue;
        hop.probes = m_paths.constFirst().hops.at(hop.number - 1).probes;
        hop.lastCycle = cycle;
        hop.record(hop.probes);
        if (!hop.owner)
            findOwner(hop);
        gatherAlternatives(hop);
        lookUpNewAddresses(index);
        emit hopUpdated(index);
    }
    m_reached = reached;
}

void RouteModel::addFlowHops()
{
    qsizetype most = 0;
    for (const RoutePath& path : std::as_const(m_paths))
        most = std::max(most, path.hops.size());
    for (int number = 1; number <= most; ++number) {
        Hop hop;
        hop.number = number;
        hop.lastCycle = m_cycle;
        // The first flow's probes make the hop, so that the list reads as the classic tool's.
        if (number <= m_paths.constFirst().hops.size())
            hop.probes = m_paths.constFirst().hops.at(number - 1).probes;
        hop.record(hop.probes);
        findOwner(hop);
        gatherAlternatives(hop);
        m_hops.append(std::move(hop));
        const int index = int(m_hops.size()) - 1;
        m_hopByNumber.insert(number, index);
        emit hopAdded(index);
        // Listed as the classic tool's step names it: the first probe's address, or "*".
        const QList<Probe>& probes = m_hops.at(index).probes;
        stepOfHop(index,
            probes.isEmpty() || !probes.first().answered() ? QStringLiteral("*")
                                                           : probes.first().address);
    }
    // The other paths' addresses, once each, after the listed hops: the map draws where those
    // paths part from the listed route.
    for (int index = 0; index < m_hops.size(); ++index)
        lookUpNewAddresses(index);
}

// Keeps the hops, the listing and the lookups, and resets what belongs to a single run. It traces
// m_destination again, so start() has to come first.
void RouteModel::startCycle()
{
    ++m_cycle;
    m_traceEnded = false;
    m_reached = false;
    m_exitStatus = -1;
    m_tracer->data.clear();
    m_tracer->Trace(m_destination);
}

void RouteModel::endAsItStands()
{
    Guarded(CatchWay::Silent, "RM/ES", [&] {
        if (m_traceEnded || m_cycle == 0)
            return;
        if (m_engine == Engine::MtrPacket) {
            m_flowTracer->stop();
            const int finished = m_flowHopsBuilt ? m_cycle : 0;
            mergeCyclesUnderWay();
            m_cycle = finished;
        } else {
            m_tracer->Close();
            // The trace under way had not finished.
            --m_cycle;
        }
        m_exitStatus = 0;
        noteEnd();
        m_traceEnded = true;
        if (isFinished()) {
            checkLocations();
            emit finished();
        }
    });
}

// Has answers for addresses that were seen at a hop but are not listed, as gotLocation() stores
// them.
std::optional<GeoLocation> RouteModel::laterAddressLocation(const QString& address) const
{
    const auto found = m_laterLocations.constFind(key(address));
    return found == m_laterLocations.cend() ? std::nullopt : std::optional(*found);
}

QString RouteModel::key(const QString& address)
{
    // Folding the case lets an IPv6 address written as 2001:DB8::1 and 2001:db8::1 share one
    // entry; the address maps are read and written through this key.
    return address.toCaseFolded();
}

int RouteModel::listedHop(const QString& address) const
{
    return m_listedByAddress.value(key(address), -1);
}

void RouteModel::hopLine(const QString& line)
{
    Guarded(CatchWay::Silent, "RM/HL", [&] {
        std::optional<Hop> parsed = Hop::parse(line);
        if (!parsed)
            return;
        // Lines of the first cycle are not merged, so a number printed twice there makes two hops.
        const int existing = m_cycle > 1 ? m_hopByNumber.value(parsed->number, -1) : -1;
        // Set even when the number is new: a hop that first shows up in a later cycle is added but
        // not listed.
        m_lineMerged = m_cycle > 1;
        if (existing >= 0) {
            Hop& hop = m_hops[existing];
            hop.probes = parsed->probes;
            hop.lastCycle = m_cycle;
            hop.record(hop.probes);
            // An owner once found stays, even if the first answering address changes; a hop
            // without one is tried again.
            if (!hop.owner)
                findOwner(hop);
            m_lineHop = existing;
            emit hopUpdated(existing);
            return;
        }
        parsed->lastCycle = m_cycle;
        parsed->record(parsed->probes);
        findOwner(*parsed);
        m_hops.append(std::move(*parsed));
        m_lineHop = int(m_hops.size()) - 1;
        // The first hop with a number keeps it, and later cycles update that one.
        if (!m_hopByNumber.contains(m_hops.constLast().number))
            m_hopByNumber.insert(m_hops.constLast().number, m_lineHop);
        emit hopAdded(m_lineHop);
    });
}

bool RouteModel::canLocate() const
{
    return m_source && m_source->availability();
}

// Uses the source unchecked, so callers must have asked canLocate() first.
void RouteModel::queueLookup(const QString& address, int hopIndex)
{
    m_seen.insert(key(address), hopIndex);
    // Counted and noted before the source is asked, so that an answer given during QueueLocation()
    // already finds both.
    ++m_pendingLookups;
    m_asked.append(Text::Trim(address));
    m_source->QueueLocation(m_asked.constLast());
}

void RouteModel::stepOfHop(int index, const QString& address)
{
    m_lineHop = index;
    m_lineMerged = false;
    GotStep(address, QString());
}

void RouteModel::GotStep(const QString& address, const QString& time)
{
    // A step without its line (a view hands one over itself) still gets a hop of its own.
    int index = m_lineHop;
    const bool merged = m_lineMerged;
    m_lineHop = -1;
    m_lineMerged = false;
    if (index < 0) {
        // Its number is unknown: 0.
        Hop hop
            = Hop::parse(QStringLiteral("1 ") + address + QLatin1Char(' ') + time).value_or(Hop {});
        hop.number = 0;
        hop.lastCycle = m_cycle;
        hop.record(hop.probes);
        findOwner(hop);
        m_hops.append(hop);
        index = int(m_hops.size()) - 1;
        emit hopAdded(index);
    }
    if (merged) {
        lookUpNewAddresses(index);
        return;
    }
    Hop& hop = m_hops[index];
    for (const QString& seen : hop.addresses)
        m_seen.insert(key(seen), index);
    const QString listed = filter.listedAddress(address, hop);
    if (listed.isEmpty())
        return;
    hop.listed = true;
    hop.listedAddress = listed;
    if (!m_listedByAddress.contains(key(listed)))
        m_listedByAddress.insert(key(listed), index);
    const bool locate = canLocate();
    if (locate)
        hop.lookup = Hop::Lookup::Pending;
    emit hopListed(index);
    const auto shared
        = m_sharesAnswers ? m_answers.constFind(key(Text::Trim(listed))) : m_answers.cend();
    if (locate && shared != m_answers.cend()) {
        // Answered for an earlier route: at once, as its answer came then.
        Hop& answered = m_hops[index];
        answered.lookup = Hop::Lookup::Answered;
        answered.location = shared->first;
        answered.location.target = listed;
        answered.locationSource = shared->second;
        ++m_located;
        emit hopLocated(index);
        emit locationAnswered(answered.location);
    } else if (locate) {
        queueLookup(listed, index);
    }
    if (m_names && hop.answeredFrom(Text::Trim(listed)))
        m_names->lookUp(Text::Trim(listed));
}

// Addresses that nothing listed brings, those of later cycles and of the other paths, are
// looked up once each when public.
void RouteModel::lookUpNewAddresses(int hopIndex)
{
    QStringList addresses = m_hops.at(hopIndex).addresses;
    for (const HopAlternative& other : m_hops.at(hopIndex).alternatives)
        addresses.append(other.address);
    for (const QString& seen : std::as_const(addresses)) {
        if (m_seen.contains(key(seen)))
            continue;
        m_seen.insert(key(seen), hopIndex);
        if (canLocate() && !HopFilter::isPrivate(seen))
            queueLookup(seen, hopIndex);
    }
}

void RouteModel::otherLine(const QString& line)
{
    // The first address found stays, so the headings of later cycles do not replace it.
    if (m_resolved.isEmpty())
        m_resolved = resolvedFromHeading(line);
}

void RouteModel::onTraceCompleted()
{
    Guarded(CatchWay::Silent, "RM/TE", [&] {
        m_exitStatus = m_tracer->ExitCode();
        m_messages = m_tracer->messages();
        // Whether the destination answered in this cycle, not in some earlier one.
        m_reached = false;
        for (const Hop& hop : std::as_const(m_hops))
            m_reached = m_reached || (hop.lastCycle == m_cycle && hop.answeredFrom(m_resolved));
        emit cycleEnded(m_cycle);
        endTrace();
    });
}

void RouteModel::noteEnd()
{
    m_ended = QDateTime::currentDateTimeUtc();
    if (m_sourceAddress.isEmpty()) {
        const IpAddress source = sourceAddressTowards(IpAddress(m_resolved));
        m_sourceAddress = source.isNull() ? QString() : source.toString();
    }
}

void RouteModel::endTrace()
{
    noteEnd();
    m_traceEnded = true;
    emit traceCompleted();
    if (isFinished()) {
        checkLocations();
        emit finished();
    }
}

void RouteModel::gotLocation(const QString& target, const QString& city, const QString& state,
    const QString& country, const QString& latitude, const QString& longitude)
{
    Guarded(CatchWay::Silent, "RM/GL", [&] {
        const GeoLocation answer { target, city, state, country, latitude, longitude };
        // An answer about another address fills that one's hop; the address asked got none.
        const QString asked = m_asked.isEmpty() ? QString() : m_asked.takeFirst();
        if (!asked.isEmpty() && key(asked) != key(Text::Trim(target)))
            askedUnanswered(asked);
        if (m_sharesAnswers)
            m_answers.insert(
                key(Text::Trim(target)), { answer, m_source ? m_source->sourceName() : QString() });
        const int index = listedHop(target);
        if (index < 0 && m_seen.contains(key(target)))
            m_laterLocations.insert(key(target), answer);
        if (index >= 0) {
            Hop& hop = m_hops[index];
            ++m_located;
            hop.lookup = Hop::Lookup::Answered;
            hop.location = answer;
            hop.locationSource = m_source ? m_source->sourceName() : QString();
            hop.databaseLocation.reset();
            hop.databaseSource.clear();
            hop.locationReason.clear();
        }
        // Every answer ends one lookup, in queue order, whether or not its hop is known.
        if (m_pendingLookups > 0)
            --m_pendingLookups;
        if (index >= 0)
            emit hopLocated(index);
        emit locationAnswered(answer);
        lookupEnded();
    });
}

void RouteModel::noAnswer(const QString& target)
{
    Guarded(CatchWay::Silent, "RM/NA", [&] {
        // Matched by address instead of taken from the front, and just one entry is removed, since
        // an address listed at two hops is queued twice.
        for (qsizetype i = 0; i < m_asked.size(); ++i) {
            if (key(m_asked.at(i)) == key(Text::Trim(target))) {
                m_asked.removeAt(i);
                break;
            }
        }
        askedUnanswered(target);
        if (m_pendingLookups > 0)
            --m_pendingLookups;
        lookupEnded();
    });
}

void RouteModel::askedUnanswered(const QString& asked)
{
    ++m_unanswered;
    const int index = listedHop(asked);
    // Only a pending hop changes: when an address was asked for twice and the first answer came, a
    // failure of the second leaves that location standing.
    if (index >= 0 && m_hops[index].lookup == Hop::Lookup::Pending)
        m_hops[index].lookup = Hop::Lookup::Unanswered;
}

void RouteModel::lookupEnded()
{
    // Also true for lookups that end after the trace did, one by one: the last of them, which
    // brings the count to 0, announces the finish.
    if (m_traceEnded && m_pendingLookups == 0) {
        checkLocations();
        emit finished();
    }
}

int RouteModel::doubtfulCount() const
{
    int count = 0;
    for (const Hop& hop : m_hops)
        count += hop.doubtful ? 1 : 0;
    return count;
}

QList<int> RouteModel::placeFromNames()
{
    QList<int> listed;
    bool named = false;
    for (int i = 0; i < m_hops.size() && listed.size() < kMostCheckedHops; ++i) {
        if (m_hops.at(i).listed) {
            listed.append(i);
            named = named || !m_hops.at(i).name.isEmpty();
        }
    }
    if (!named)
        return {};
    if (!m_namePlaces && m_namePlacesError.isEmpty()) {
        Expected<NamePlaces> loaded = NamePlaces::load(NamePlaces::installedFile());
        if (loaded)
            m_namePlaces = std::make_unique<NamePlaces>(std::move(loaded.value()));
        else {
            m_namePlacesError = loaded.error();
            m_messages.append(QStringLiteral("places from names: ") + m_namePlacesError);
        }
    }
    if (!m_namePlaces)
        return {};

    QList<int> changed;
    for (qsizetype k = 0; k < listed.size(); ++k) {
        Hop& hop = m_hops[listed.at(k)];
        const GeoLocation before = hop.location;
        // Every pass starts from the database's answer, so that it can be decided again.
        if (hop.databaseLocation) {
            hop.location = *hop.databaseLocation;
            hop.locationSource = hop.databaseSource;
            hop.databaseLocation.reset();
            hop.databaseSource.clear();
            hop.locationReason.clear();
        }
        if (hop.name.isEmpty() || hop.lookup != Hop::Lookup::Answered) {
            if (hop.location != before)
                changed.append(listed.at(k));
            continue;
        }
        // The nearest located hops before and after it, as they stand.
        QList<SpeedOfLight::HopSample> neighbours;
        for (const qsizetype step : { -1, 1 }) {
            for (qsizetype j = k + step; j >= 0 && j < listed.size(); j += step) {
                const SpeedOfLight::HopSample sample = sampleOf(m_hops.at(listed.at(j)));
                if (sample.located && sample.timeMs) {
                    neighbours.append(sample);
                    break;
                }
            }
        }
        const std::optional<PlaceFromName::Choice> choice = PlaceFromName::choose(
            m_namePlaces->candidates(hop.name), hop.location, hop.bestTime(), neighbours);
        if (choice) {
            hop.databaseLocation = hop.location;
            hop.databaseSource = hop.locationSource;
            hop.location = choice->location;
            hop.locationSource = QLatin1String(PlaceFromName::kSource);
            hop.locationReason = choice->reason;
        }
        if (hop.location != before)
            changed.append(listed.at(k));
    }
    return changed;
}

void RouteModel::checkLocations()
{
    const QList<int> placed = placeFromNames();
    for (const int index : placed)
        emit placeChanged(index);
    QList<SpeedOfLight::HopSample> samples;
    QList<int> sampled;
    for (int i = 0; i < m_hops.size() && samples.size() < kMostCheckedHops; ++i) {
        const Hop& hop = m_hops.at(i);
        if (!hop.listed)
            continue;
        samples.append(sampleOf(hop));
        sampled.append(i);
    }
    const QList<SpeedOfLight::Verdict> verdicts = SpeedOfLight::check(samples);
    bool changed = false;
    for (qsizetype k = 0; k < sampled.size(); ++k) {
        Hop& hop = m_hops[sampled.at(k)];
        const SpeedOfLight::Verdict& verdict = verdicts.at(k);
        std::optional<Hop::Reach> reach;
        if (verdict.region)
            reach = Hop::Reach { verdict.region->hop, verdict.region->latitude,
                verdict.region->longitude, verdict.region->radiusKm };
        changed = changed || hop.doubtful != verdict.doubtful || hop.doubtReason != verdict.reason
            || hop.reach != reach;
        hop.doubtful = verdict.doubtful;
        hop.doubtReason = verdict.reason;
        hop.reach = reach;
    }
    if (changed)
        emit doubtsChanged();
}
