#include "OpenRoutes.h"

#include "core/geo/GeoSource.h"
#include "core/trace/RouteModel.h"

#include <QHash>
#include <QTimeZone>

namespace {

// The map shows the routes located so far this often while the rest are looked up: each
// redraw joins the lines of every route again.
constexpr qint64 kRedrawMs = 400;
// How long routes are located one after another before the window's events have their turn.
constexpr qint64 kSliceMs = 20;

// What tells one vantage point from another, for its colour.
QString vantageKey(const RouteRecord& record)
{
    const RecordVantage& v = record.vantage;
    return record.engine + QLatin1Char('\n') + v.probeId + QLatin1Char('\n') + v.host
        + QLatin1Char('\n') + v.sourceAddress;
}

// Closes the source and forgets what it was asked and was doing, as a trace's start does.
void resetSource(GeoSource* source)
{
    if (!source)
        return;
    source->Close();
    source->locations.clear();
    source->html.clear();
    source->busy = false;
    source->currentlocation.clear();
}

// Answers an address it has answered before at once, and asks the source it wraps about the
// others, one at a time in queue order as every source does: the routes of one file share most
// of their hops, so that most of their places are known by the time they are asked for.
class RememberingSource : public GeoSource {
public:
    explicit RememberingSource(GeoSource* inner, QObject* parent)
        : GeoSource(parent)
        , m_inner(inner)
    {
        m_inner->setParent(this);
        connect(m_inner, &GeoSource::GotLocation, this,
            [this](const QString& target, const QString& city, const QString& state,
                const QString& country, const QString& latitude, const QString& longitude) {
                if (!m_waiting)
                    return;
                m_known.insert(m_asked, { target, city, state, country, latitude, longitude });
                answered();
                emit GotLocation(target, city, state, country, latitude, longitude);
                askNext();
            });
        connect(m_inner, &GeoSource::NoAnswer, this, [this](const QString& target) {
            if (!m_waiting)
                return;
            answered();
            emit NoAnswer(target);
            askNext();
        });
    }

    void QueueLocation(const QString& address) override
    {
        locations.append(address);
        askNext();
    }

    void Close() override
    {
        m_waiting = false;
        resetSource(m_inner);
    }

    Expected<void> availability() const override { return m_inner->availability(); }
    QString sourceName() const override { return m_inner->sourceName(); }

private:
    void answered()
    {
        m_waiting = false;
        if (!locations.isEmpty() && locations.constFirst() == m_asked)
            locations.removeFirst();
    }

    void askNext()
    {
        // An answer given here may queue more: the loop takes them in turn.
        while (!m_waiting && !locations.isEmpty()) {
            const QString address = locations.constFirst();
            const auto known = m_known.constFind(address);
            if (known == m_known.cend()) {
                m_waiting = true;
                m_asked = address;
                m_inner->QueueLocation(address);
                return;
            }
            locations.removeFirst();
            const GeoLocation at = *known;
            emit GotLocation(at.target, at.city, at.state, at.country, at.latitude, at.longitude);
        }
    }

    GeoSource* m_inner;
    QHash<QString, GeoLocation> m_known;
    QString m_asked;
    bool m_waiting = false;
};

} // namespace

OpenRoutes::OpenRoutes(QObject* parent)
    : QObject(parent)
    , m_model(new RouteModel(this))
{
    // Neither owners nor names: only the places are wanted.
    connect(m_model, &RouteModel::finished, this, &OpenRoutes::routeLocated);
}

OpenRoutes::~OpenRoutes() = default;

void OpenRoutes::setSource(GeoSource* source)
{
    m_source = source ? new RememberingSource(source, this) : nullptr;
    m_model->setSource(m_source);
}

QString OpenRoutes::label(const RouteRecord& record)
{
    const RecordVantage& v = record.vantage;
    QString where;
    if (!v.probeId.isEmpty())
        where = QStringLiteral("probe ") + v.probeId;
    else if (!v.host.isEmpty())
        where = v.host;
    else if (!v.sourceAddress.isEmpty())
        where = QStringLiteral("from ") + v.sourceAddress;
    else
        where = QStringLiteral("%1 to %2")
                    .arg(record.engine,
                        record.destination.isEmpty() ? record.destinationAddress
                                                     : record.destination);
    const QDateTime when = v.time.isValid() ? v.time : record.started;
    if (!when.isValid())
        return where;
    return where + QStringLiteral(", ")
        + when.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm"))
        + QStringLiteral(" UTC");
}

void OpenRoutes::open(QList<RouteRecord> records)
{
    clear();
    QHash<QString, int> colours;
    m_routes.reserve(records.size());
    for (RouteRecord& record : records) {
        Route route;
        route.label = label(record);
        const QString key = vantageKey(record);
        const auto found = colours.constFind(key);
        const int colour = found != colours.cend() ? *found : int(colours.size());
        if (found == colours.cend())
            colours.insert(key, colour);
        route.colour = MapOverlays::paletteColour(colour);
        route.record = std::move(record);
        m_routes.append(std::move(route));
    }
    m_shown = m_routes.isEmpty() ? -1 : 0;
    m_sinceRedraw.start();
    QMetaObject::invokeMethod(this, &OpenRoutes::locateNext, Qt::QueuedConnection);
}

void OpenRoutes::clear()
{
    resetSource(m_source);
    m_model->clear();
    m_routes.clear();
    m_coordinates.clear();
    m_shown = -1;
    m_next = 0;
    m_locating = false;
    m_loading = false;
    m_unannounced = 0;
    m_segments.clear();
    m_segmentsStale = true;
}

void OpenRoutes::setShown(int index)
{
    if (index < 0 || index >= m_routes.size() || index == m_shown)
        return;
    m_shown = index;
    m_segmentsStale = true;
}

void OpenRoutes::locateNext()
{
    if (m_locating)
        return;
    // Routes whose places are all known load at once, one after another, for a slice of time;
    // then the window has its turn.
    QElapsedTimer slice;
    slice.start();
    while (m_next < m_routes.size()) {
        resetSource(m_source);
        m_model->clear();
        m_model->filter.lastip.clear();
        m_locating = true;
        m_loading = true;
        m_model->load(m_routes.at(m_next).record);
        m_loading = false;
        // Still waiting for answers: routeLocated goes on when they have come.
        if (m_locating)
            return;
        if (slice.elapsed() >= kSliceMs) {
            QMetaObject::invokeMethod(this, &OpenRoutes::locateNext, Qt::QueuedConnection);
            return;
        }
    }
    if (m_unannounced > 0) {
        m_unannounced = 0;
        emit placesFound();
    }
}

void OpenRoutes::routeLocated()
{
    if (!m_locating || !m_model->isFinished() || m_next >= m_routes.size())
        return;
    Route& route = m_routes[m_next];
    route.places.clear();
    for (const Hop& hop : m_model->hops()) {
        if (!hop.listed || hop.lookup != Hop::Lookup::Answered)
            continue;
        // The text of a place is read once for every route that passes there.
        const QString& address = hop.location.target;
        auto known = address.isEmpty() ? m_coordinates.cend() : m_coordinates.constFind(address);
        const std::optional<Coordinates> at
            = known != m_coordinates.cend() ? *known : hop.location.coordinates();
        if (known == m_coordinates.cend() && !address.isEmpty())
            m_coordinates.insert(address, at);
        if (at)
            route.places.append(*at);
    }
    route.located = true;
    m_locating = false;
    ++m_next;
    m_segmentsStale = true;
    ++m_unannounced;
    if (m_sinceRedraw.elapsed() >= kRedrawMs || m_next >= m_routes.size()) {
        m_unannounced = 0;
        m_sinceRedraw.restart();
        emit placesFound();
    }
    // Inside load, locateNext goes on with the next route itself; after an answer that came
    // later, from the event loop, so that no route nests in the last.
    if (!m_loading)
        QMetaObject::invokeMethod(this, &OpenRoutes::locateNext, Qt::QueuedConnection);
}

const QList<MapOverlays::ColouredSegment>& OpenRoutes::otherSegments() const
{
    if (m_segmentsStale) {
        QList<MapOverlays::ColouredRoute> others;
        for (int i = 0; i < m_routes.size(); ++i)
            if (i != m_shown && m_routes.at(i).places.size() > 1)
                others.append({ m_routes.at(i).places, m_routes.at(i).colour });
        m_segments = MapOverlays::colouredSegments(others);
        m_segmentsStale = false;
    }
    return m_segments;
}
