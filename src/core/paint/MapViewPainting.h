#pragma once

#include "core/map/MapOverlays.h"
#include "core/map/MapView.h"

#include <QImage>
#include <QLine>
#include <QList>
#include <QRectF>
#include <QSize>

class QPainter;

// The map canvas for any view (zoomed, panned, fitted to the canvas, or on a high-density
// screen): the full-size picture scaled smoothly, with the route, branches, rings and
// markers drawn over it as lines and shapes at their places on it, one canvas pixel wide
// however far it is zoomed.
namespace MapViewPainting {

// The background (1440 x 720, or none for black) as view shows it on a canvas of that size,
// with the route's lines (on the map picture's pixels) over it in yellow.
void paintMap(QPainter& g, const QImage* background, const QList<QLine>& route, const MapView& view,
    QSize canvas);
// The branches as the route is drawn, at half opacity, each pixel blended once.
void paintBranches(
    QPainter& g, const QList<MapOverlays::Branch>& branches, const MapView& view, QSize canvas);
// The other open routes' lines, opaque in their colours, a shared line wider: drawn before the
// shown route's, which goes over them.
void paintColouredSegments(QPainter& g, const QList<MapOverlays::ColouredSegment>& segments,
    const MapView& view, QSize canvas);
void paintRings(
    QPainter& g, const QList<MapOverlays::Ring>& rings, const MapView& view, QSize canvas);
// The outlines of where doubtful hops could be, dashed in their own light red.
void paintOutlines(
    QPainter& g, const QList<MapOverlays::Outline>& outlines, const MapView& view, QSize canvas);
void paintMarkers(
    QPainter& g, const QList<MapOverlays::Marker>& markers, const MapView& view, QSize canvas);
// The index in markers of the marker drawn at the canvas's point, the last drawn (on top)
// first; -1 for none.
int markerAt(
    const QList<MapOverlays::Marker>& markers, QPointF point, const MapView& view, QSize canvas);

} // namespace MapViewPainting
