#include "RouteModel.h"

#include "core/base/ErrorConvention.h"
#include "core/base/Text.h"
#include "core/geo/GeoSource.h"
#include "core/trace/TraceRoute.h"

using namespace gBrindlewickGlobals;

namespace {

// "traceroute to example.org (93.184.216.34), 30 hops max, 60 byte packets"
QString resolvedFromHeading(const QString& line)
{
    if (!line.startsWith(QStringLiteral("traceroute to ")))
        return {};
    const qsizetype open = line.indexOf(QStringLiteral(" ("));
    const qsizetype close = open < 0 ? -1 : line.indexOf(QLatin1Char(')'), open);
    return close < 0 ? QString() : line.mid(open + 2, close - open - 2);
}

} // namespace

RouteModel::RouteModel(QObject* parent)
    : QObject(parent)
    , m_tracer(new TraceRoute(this))
{
    connect(m_tracer, &TraceRoute::GotHopLine, this, &RouteModel::hopLine);
    connect(m_tracer, &TraceRoute::GotOtherLine, this, &RouteModel::otherLine);
    connect(m_tracer, &TraceRoute::GotStep, this, &RouteModel::GotStep);
    connect(m_tracer, &TraceRoute::TraceCompleted, this, &RouteModel::onTraceCompleted);
}

RouteModel::~RouteModel()
{
    m_tracer->Close();
}

void RouteModel::setSource(GeoSource* source)
{
    delete m_source;
    m_source = source;
    if (!m_source)
        return;
    m_source->setParent(this);
    connect(m_source, &GeoSource::GotLocation, this, &RouteModel::gotLocation);
    connect(m_source, &GeoSource::NoAnswer, this, &RouteModel::noAnswer);
}

void RouteModel::clear()
{
    m_hops.clear();
    m_listedByAddress.clear();
    m_lineHop = -1;
    m_pendingLookups = 0;
    m_located = 0;
    m_unanswered = 0;
    m_destination.clear();
    m_resolved.clear();
    m_traceEnded = false;
    m_reached = false;
    m_exitStatus = -1;
    m_messages.clear();
}

void RouteModel::start(const QString& destination)
{
    clear();
    m_destination = Text::TrimBlanks(destination);
    m_tracer->Trace(destination);
}

QString RouteModel::key(const QString& address)
{
    return address.toCaseFolded();
}

int RouteModel::listedHop(const QString& address) const
{
    return m_listedByAddress.value(key(address), -1);
}

void RouteModel::hopLine(const QString& line)
{
    Guarded(CatchWay::Silent, "RM/HL", [&] {
        std::optional<Hop> hop = Hop::parse(line);
        if (!hop)
            return;
        m_hops.append(std::move(*hop));
        m_lineHop = int(m_hops.size()) - 1;
        emit hopAdded(m_lineHop);
    });
}

void RouteModel::GotStep(const QString& address, const QString& time)
{
    // A step without its line (a view hands one over itself) still gets a hop of its own.
    int index = m_lineHop;
    m_lineHop = -1;
    if (index < 0) {
        // Its number is unknown: 0.
        Hop hop = Hop::parse(QStringLiteral("1 ") + address + QLatin1Char(' ') + time)
                      .value_or(Hop {});
        hop.number = 0;
        m_hops.append(hop);
        index = int(m_hops.size()) - 1;
        emit hopAdded(index);
    }
    Hop& hop = m_hops[index];
    const QString listed = filter.listedAddress(address, hop);
    if (listed.isEmpty())
        return;
    hop.listed = true;
    hop.listedAddress = listed;
    if (!m_listedByAddress.contains(key(listed)))
        m_listedByAddress.insert(key(listed), index);
    const bool canLocate = m_source && m_source->unavailableReason().isEmpty();
    if (canLocate) {
        hop.lookup = Hop::Lookup::Pending;
        ++m_pendingLookups;
    }
    emit hopListed(index);
    if (canLocate)
        m_source->QueueLocation(Text::Trim(listed));
}

void RouteModel::otherLine(const QString& line)
{
    if (m_resolved.isEmpty())
        m_resolved = resolvedFromHeading(line);
}

void RouteModel::onTraceCompleted()
{
    Guarded(CatchWay::Silent, "RM/TE", [&] {
        m_traceEnded = true;
        m_exitStatus = m_tracer->ExitCode();
        m_messages = m_tracer->messages();
        m_reached = false;
        for (const Hop& hop : std::as_const(m_hops))
            m_reached = m_reached || hop.answeredFrom(m_resolved);
        emit traceCompleted();
        if (isFinished())
            emit finished();
    });
}

void RouteModel::gotLocation(const QString& target, const QString& city, const QString& state,
    const QString& country, const QString& latitude, const QString& longitude)
{
    Guarded(CatchWay::Silent, "RM/GL", [&] {
        const GeoLocation answer { target, city, state, country, latitude, longitude };
        const int index = listedHop(target);
        if (index >= 0) {
            Hop& hop = m_hops[index];
            ++m_located;
            hop.lookup = Hop::Lookup::Answered;
            hop.location = answer;
            hop.locationSource = m_source ? m_source->sourceName() : QString();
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
        ++m_unanswered;
        const int index = listedHop(target);
        if (index >= 0 && m_hops[index].lookup == Hop::Lookup::Pending)
            m_hops[index].lookup = Hop::Lookup::Unanswered;
        if (m_pendingLookups > 0)
            --m_pendingLookups;
        lookupEnded();
    });
}

void RouteModel::lookupEnded()
{
    if (m_traceEnded && m_pendingLookups == 0)
        emit finished();
}
