#pragma once

#include "core/map/MapOverlays.h"
#include "core/trace/RouteRecord.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class GeoSource;
class RouteModel;

// The routes read from files into the window: every one of them kept as read, with its label
// for the list's menu, its vantage point's colour and, once looked up, its located places, so
// that the map draws the routes not shown without locating them again. The places are found
// from the event loop, a route at a time, by a route model of its own with its own source, so
// that the shown route's lookups never wait behind them.
class OpenRoutes : public QObject {
    Q_OBJECT
public:
    struct Route {
        RouteRecord record;
        QString label;
        quint32 colour = 0;
        // The listed hops' places in order, as the map joins them.
        QList<Coordinates> places;
        bool located = false;
    };

    explicit OpenRoutes(QObject* parent = nullptr);
    ~OpenRoutes() override;
    Q_DISABLE_COPY_MOVE(OpenRoutes)

    // The source that locates the routes (owned from now on); without one no place is found.
    void setSource(GeoSource* source);

    // Replaces the open routes with these, the first shown; their places follow.
    void open(QList<RouteRecord> records);
    void clear();
    int count() const { return int(m_routes.size()); }
    const Route& at(int index) const { return m_routes.at(index); }
    int shown() const { return m_shown; }
    void setShown(int index);
    // Every route's places have been looked up.
    bool allLocated() const { return m_next >= m_routes.size() && !m_locating; }

    // The lines of every open route but the shown one, in their colours.
    const QList<MapOverlays::ColouredSegment>& otherSegments() const;

    // "probe 6001, 2026-12-18 12:00 UTC", or "trippy to example.org, 2026-12-18 12:00 UTC"
    // for a route that names no vantage point.
    static QString label(const RouteRecord& record);

signals:
    // More routes' places are known: the map is drawn again.
    void placesFound();

private:
    void locateNext();
    void routeLocated();

    RouteModel* m_model = nullptr;
    GeoSource* m_source = nullptr;
    QList<Route> m_routes;
    // Each address's place, as its location's texts give it.
    QHash<QString, std::optional<Coordinates>> m_coordinates;
    int m_shown = -1;
    // The route whose places are being looked up, and the next one.
    qsizetype m_next = 0;
    bool m_locating = false;
    // Inside the model's load: a route located there is followed by locateNext itself.
    bool m_loading = false;
    // Routes located since the map was last told, and how long ago that was.
    int m_unannounced = 0;
    QElapsedTimer m_sinceRedraw;
    mutable QList<MapOverlays::ColouredSegment> m_segments;
    mutable bool m_segmentsStale = true;
};
