#include "MapViewPainting.h"

#include "core/map/MapGeometry.h"
#include "core/map/WorldMap.h"

#include <QFont>
#include <QFontMetricsF>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>

namespace MapViewPainting {

namespace {

// A marker's number, in pixels of the canvas: readable at one device pixel to a pixel.
constexpr int kMarkerFontPixels = 10;
constexpr double kMarkerHeight = 13.0;
constexpr double kMarkerPadding = 3.0;
constexpr double kRingRadius = 6.0;
// How far beyond the canvas a place may be and its marker still show on it.
constexpr double kMarkerMargin = 20.0;

// The horizontal shifts, one world's width apart, at which a copy of the strip meets the
// canvas, widened by margin on both sides for what is drawn around a place.
QList<double> copies(const MapView& view, QSize canvas, double margin = 0.0)
{
    const double width = view.worldWidth(canvas);
    const double first = view.toCanvas(QPointF(0, 0), canvas).x();
    QList<double> shifts;
    // The first copy's left edge is at or left of 0; one more to its left for the margin.
    for (double dx = first - width; dx < canvas.width() + margin; dx += width)
        if (dx + width > -margin)
            shifts.append(dx - first);
    return shifts;
}

QFont markerFont()
{
    QFont font;
    font.setPixelSize(kMarkerFontPixels);
    font.setBold(true);
    return font;
}

QRectF markerRect(QPointF centre, int number)
{
    static const QFontMetricsF metrics(markerFont());
    const double width = std::max(
        kMarkerHeight, metrics.horizontalAdvance(QString::number(number)) + 2 * kMarkerPadding);
    return { centre.x() - width / 2, centre.y() - kMarkerHeight / 2, width, kMarkerHeight };
}

QPointF projected(const Coordinates& place)
{
    return QPointF(WorldMap::projectX(place.longitude), WorldMap::projectY(place.latitude));
}

QPen linePen(QRgb colour)
{
    QPen pen(QColor::fromRgb(colour), 1.0);
    pen.setCapStyle(Qt::SquareCap);
    return pen;
}

// The lines on the canvas, on every copy of the strip that they may cross.
QList<QLineF> canvasLines(const QList<QLine>& lines, const MapView& view, QSize canvas)
{
    QList<QLineF> result;
    const double width = view.worldWidth(canvas);
    for (const double dx : copies(view, canvas, width))
        for (const QLine& line : lines)
            result.append(QLineF(view.toCanvas(line.p1(), canvas) + QPointF(dx, 0),
                view.toCanvas(line.p2(), canvas) + QPointF(dx, 0)));
    return result;
}

} // namespace

void paintMap(QPainter& g, const QImage* background, const QList<QLine>& route, const MapView& view,
    QSize canvas)
{
    const double s = view.scale(canvas);
    const QRectF shown(QPointF(0, 0), QSizeF(canvas));
    g.save();
    g.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (background && !background->isNull()) {
        const double sx = background->width() / double(WorldMap::kWidth);
        const double sy = background->height() / double(WorldMap::kHeight);
        for (const double dx : copies(view, canvas)) {
            const QPointF origin = view.toCanvas(QPointF(0, 0), canvas) + QPointF(dx, 0);
            const QRectF whole(origin, QSizeF(WorldMap::kWidth * s, WorldMap::kHeight * s));
            // Only the part that shows is scaled: a zoomed view costs what its canvas does.
            const QRectF target = whole & shown;
            if (target.isEmpty())
                continue;
            const QRectF source((target.x() - origin.x()) / s * sx,
                (target.y() - origin.y()) / s * sy, target.width() / s * sx,
                target.height() / s * sy);
            g.drawImage(target, *background, source);
        }
    }
    g.setRenderHint(QPainter::Antialiasing, false);
    g.setPen(linePen(WorldMap::kRouteColour));
    g.drawLines(canvasLines(route, view, canvas));
    g.restore();
}

void paintBranches(
    QPainter& g, const QList<MapOverlays::Branch>& branches, const MapView& view, QSize canvas)
{
    const QList<QLineF> lines = canvasLines(MapOverlays::branchSegments(branches), view, canvas);
    if (lines.isEmpty())
        return;
    // One stroke of every line, so that where they cross or repeat a pixel is blended once.
    QPainterPath path;
    for (const QLineF& line : lines) {
        path.moveTo(line.p1());
        path.lineTo(line.p2());
    }
    g.save();
    g.setRenderHint(QPainter::Antialiasing, false);
    g.setOpacity(MapOverlays::kBranchOpacity);
    g.strokePath(path, linePen(WorldMap::kRouteColour));
    g.restore();
}

void paintColouredSegments(QPainter& g, const QList<MapOverlays::ColouredSegment>& segments,
    const MapView& view, QSize canvas)
{
    // One pen for each colour and width: a few strokes however many routes there are.
    QMap<std::pair<quint32, int>, QList<QLine>> groups;
    for (const MapOverlays::ColouredSegment& segment : segments)
        groups[{ segment.colour, MapOverlays::segmentWidth(segment.routes) }].append(segment.line);
    g.save();
    g.setRenderHint(QPainter::Antialiasing, false);
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        QPen pen = linePen(group.key().first);
        pen.setWidthF(group.key().second);
        g.setPen(pen);
        g.drawLines(canvasLines(group.value(), view, canvas));
    }
    g.restore();
}

void paintOutlines(
    QPainter& g, const QList<MapOverlays::Outline>& outlines, const MapView& view, QSize canvas)
{
    if (outlines.isEmpty())
        return;
    QPen pen = linePen(MapOverlays::kReachColour);
    pen.setStyle(Qt::DashLine);
    g.save();
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setPen(pen);
    g.drawLines(canvasLines(MapOverlays::outlineSegments(outlines), view, canvas));
    g.restore();
}

void paintRings(
    QPainter& g, const QList<MapOverlays::Ring>& rings, const MapView& view, QSize canvas)
{
    g.save();
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setBrush(Qt::NoBrush);
    const QList<double> shifts = copies(view, canvas, kRingRadius + 2);
    for (const MapOverlays::Ring& ring : rings) {
        const QPointF at = view.toCanvas(projected(ring.place), canvas);
        for (const double dx : shifts) {
            const QPointF centre = at + QPointF(dx, 0);
            // A dark ring under a light one shows on every style, light or dark.
            g.setPen(QPen(QColor(0, 0, 0, 200), 3.0));
            g.drawEllipse(centre, kRingRadius, kRingRadius);
            g.setPen(QPen(QColor::fromRgb(ring.colour), 1.5));
            g.drawEllipse(centre, kRingRadius, kRingRadius);
        }
    }
    g.restore();
}

void paintMarkers(
    QPainter& g, const QList<MapOverlays::Marker>& markers, const MapView& view, QSize canvas)
{
    g.save();
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setRenderHint(QPainter::TextAntialiasing, true);
    g.setFont(markerFont());
    const QList<double> shifts = copies(view, canvas, kMarkerMargin);
    for (const MapOverlays::Marker& marker : markers) {
        const QPointF at = view.toCanvas(projected(marker.place), canvas);
        const QString number = QString::number(marker.number);
        for (const double dx : shifts) {
            const QRectF box = markerRect(at + QPointF(dx, 0), marker.number);
            g.setPen(QPen(QColor::fromRgb(WorldMap::kRouteColour), 1.0));
            g.setBrush(QColor(0, 0, 0, 210));
            g.drawRoundedRect(box, 4, 4);
            g.setPen(Qt::white);
            g.drawText(box, Qt::AlignCenter, number);
        }
    }
    g.restore();
}

int markerAt(
    const QList<MapOverlays::Marker>& markers, QPointF point, const MapView& view, QSize canvas)
{
    const QList<double> shifts = copies(view, canvas, kMarkerMargin);
    for (qsizetype i = markers.size() - 1; i >= 0; --i) {
        const QPointF at = view.toCanvas(projected(markers.at(i).place), canvas);
        for (const double dx : shifts)
            if (markerRect(at + QPointF(dx, 0), markers.at(i).number).contains(point))
                return int(i);
    }
    return -1;
}

} // namespace MapViewPainting
