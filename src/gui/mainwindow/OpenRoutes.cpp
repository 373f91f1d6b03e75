#include "OpenRoutes.h"

#include "core/geo/GeoSource.h"
#include "core/trace/RouteModel.h"

#include <QHash>
#include <QTimeZone>

namespace {

// So many routes located, the map shows them; a few redraws however many routes there are.
constexpr int kRoutesPerRedraw = 500;

// What tells one vantage point from another, for its colour.
QString vantageKey(const RouteRecord& record)
{
    const RecordVantage& v = record.vantage;
    return record.engine + QLatin1Char('\n') + v.probeId + QLatin1Char('\n') + v.host
        + QLatin1Char('\n') + v.sourceAddress;
}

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
    m_source = source;
    m_model->setSource(source);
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
    QMetaObject::invokeMethod(this, &OpenRoutes::locateNext, Qt::QueuedConnection);
}

void OpenRoutes::clear()
{
    resetSource(m_source);
    m_model->clear();
    m_routes.clear();
    m_shown = -1;
    m_next = 0;
    m_locating = false;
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
    if (m_next >= m_routes.size()) {
        if (m_unannounced > 0) {
            m_unannounced = 0;
            emit placesFound();
        }
        return;
    }
    resetSource(m_source);
    m_model->clear();
    m_model->filter.lastip.clear();
    m_locating = true;
    // finished may come before load returns, when the source answers at once.
    m_model->load(m_routes.at(m_next).record);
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
        if (const std::optional<Coordinates> at = hop.location.coordinates())
            route.places.append(*at);
    }
    route.located = true;
    m_locating = false;
    ++m_next;
    m_segmentsStale = true;
    if (++m_unannounced >= kRoutesPerRedraw || m_next >= m_routes.size()) {
        m_unannounced = 0;
        emit placesFound();
    }
    // From the event loop: a source that answers at once must not nest a route in the last.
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
