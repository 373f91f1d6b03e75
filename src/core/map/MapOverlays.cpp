#include "MapOverlays.h"

#include "core/map/WorldMap.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <new>

namespace MapOverlays {

namespace {

QRgb lossColour(const HopMark& hop)
{
    const double loss = hop.lossPercent / 100.0;
    return qRgb(int(255 * loss), int(200 * (1 - loss)), 0);
}

QPoint projected(const Coordinates& place)
{
    return { WorldMap::projectX(place.longitude), WorldMap::projectY(place.latitude) };
}

// The part of the map picture that lines cross, on whole pairs of pixels so that it halves
// as the map does; empty when they cross none of it.
QRect linesBounds(const QList<QLine>& lines)
{
    QRect bounds;
    for (const QLine& line : lines)
        bounds |= QRect(line.p1(), line.p2()).normalized();
    bounds &= QRect(0, 0, WorldMap::kWidth, WorldMap::kHeight);
    if (bounds.isEmpty())
        return {};
    return QRect(QPoint(bounds.left() & ~1, bounds.top() & ~1),
        QPoint(bounds.right() | 1, bounds.bottom() | 1));
}

// The lines, opaque, on a transparent picture of the map's part bounds.
QImage branchLayer(const QList<QLine>& lines, const QRect& bounds)
{
    QImage layer(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        throw std::bad_alloc();
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.translate(-bounds.topLeft());
    painter.setPen(QPen(QColor::fromRgb(WorldMap::kRouteColour), 1));
    painter.drawLines(lines);
    return layer;
}

// The layer at half size as the route is halved: a pixel is on a line when one of its 2 x 2
// map pixels is, so that a line stays whole.
QImage halved(const QImage& layer)
{
    QImage half(layer.width() / 2, layer.height() / 2, QImage::Format_ARGB32_Premultiplied);
    if (half.isNull())
        throw std::bad_alloc();
    for (int y = 0; y < half.height(); ++y) {
        const auto* top = reinterpret_cast<const QRgb*>(layer.constScanLine(2 * y));
        const auto* bottom = reinterpret_cast<const QRgb*>(layer.constScanLine(2 * y + 1));
        auto* out = reinterpret_cast<QRgb*>(half.scanLine(y));
        for (int x = 0; x < half.width(); ++x) {
            const bool line
                = (top[2 * x] | top[2 * x + 1] | bottom[2 * x] | bottom[2 * x + 1]) != 0;
            out[x] = line ? WorldMap::kRouteColour : 0u;
        }
    }
    return half;
}

} // namespace

QList<Ring> rings(const QList<HopMark>& hops, const Choice& choice)
{
    QList<Ring> result;
    if (choice.byLoss) {
        for (const HopMark& hop : hops) {
            if (hop.listed && hop.answered && hop.place)
                result.append({ *hop.place, lossColour(hop) });
        }
    }
    if (choice.doubtful) {
        for (const HopMark& hop : hops) {
            if (hop.doubtful && hop.answered && hop.place)
                result.append({ *hop.place, kDoubtfulColour });
        }
    }
    if (choice.selected)
        result.append({ *choice.selected, kSelectedColour });
    return result;
}

void paint(QPainter& g, const QList<Ring>& rings, int scrollValue)
{
    for (const Ring& ring : rings)
        WorldMap::paintHopRing(
            g, ring.place.latitude, ring.place.longitude, scrollValue, ring.colour);
}

QList<QLine> branchSegments(const QList<Branch>& branches)
{
    QList<QLine> lines;
    for (const Branch& branch : branches)
        for (qsizetype i = 1; i < branch.places.size(); ++i)
            WorldMap::appendShortWay(
                lines, projected(branch.places.at(i - 1)), projected(branch.places.at(i)));
    return lines;
}

void paintBranches(QPainter& g, const QList<Branch>& branches, int scrollValue, bool sharp)
{
    const QList<QLine> lines = branchSegments(branches);
    const QRect bounds = linesBounds(lines);
    if (bounds.isEmpty())
        return;
    // Drawn opaque on a layer of their own first, so that overlapping lines blend once.
    const QImage layer = branchLayer(lines, bounds);
    const QPointF at(bounds.x() / 2.0 - 7.0 * scrollValue, bounds.y() / 2.0);
    const QPointF nextCopy(WorldMap::kWidth / 2.0, 0);
    g.save();
    g.setOpacity(kBranchOpacity);
    if (sharp) {
        g.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const QSizeF size = QSizeF(bounds.size()) / 2;
        g.drawImage(QRectF(at, size), layer);
        g.drawImage(QRectF(at + nextCopy, size), layer);
    } else {
        const QImage half = halved(layer);
        g.drawImage(at.toPoint(), half);
        g.drawImage((at + nextCopy).toPoint(), half);
    }
    g.restore();
}

} // namespace MapOverlays
