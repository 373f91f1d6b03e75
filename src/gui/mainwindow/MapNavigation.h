#pragma once

#include "core/map/MapOverlays.h"
#include "core/map/MapView.h"

#include <QList>
#include <QObject>
#include <QPointF>

#include <functional>
#include <optional>

class Canvas;
class QScrollBar;

// The map canvas under the mouse and keys: a drag pans it (the pan bar follows), the wheel and
// + and - zoom around the pointer, a double-click and 0 go back to the half-size strip; a
// numbered marker shows its hop's details when hovered and is chosen by a click.
class MapNavigation : public QObject {
    Q_OBJECT
public:
    // One wheel notch; + and - zoom by two notches.
    static constexpr double kWheelStep = 1.4142135623730951;

    MapNavigation(Canvas* canvas, QScrollBar* pan, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(MapNavigation)

    MapView& view() { return m_view; }
    const MapView& view() const { return m_view; }
    // Puts a remembered view back, the pan bar at its start.
    void setView(const MapView& view);
    // Zooms by factor around the canvas's point, or around the pointer (the canvas's middle
    // when the pointer is elsewhere).
    void zoomBy(double factor, std::optional<QPointF> at = std::nullopt);
    // Back to the half-size strip where the pan bar is.
    void resetZoom();
    // The markers as the last repaint drew them, for hovering and clicking.
    void setPaintedMarkers(const QList<MapOverlays::Marker>& markers) { m_markers = markers; }
    // The text a marker's tooltip shows for the row.
    void setDetails(std::function<QString(int row)> details) { m_details = std::move(details); }

signals:
    // A marker was clicked: its row is to be selected.
    void markerClicked(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void changed();
    int markerAt(QPointF point) const;

    Canvas* m_canvas;
    QScrollBar* m_pan;
    MapView m_view;
    QList<MapOverlays::Marker> m_markers;
    std::function<QString(int row)> m_details;
    std::optional<QPointF> m_dragFrom;
    // The pan bar is being moved to follow the view, not by the user.
    bool m_following = false;
};
