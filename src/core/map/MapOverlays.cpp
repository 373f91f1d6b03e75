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

// The branches' lines, opaque, on a transparent map picture.
QImage branchLayer(const QList<QLine>& lines)
{
    QImage layer(WorldMap::kWidth, WorldMap::kHeight, QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        throw std::bad_alloc();
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing, false);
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
    if (lines.isEmpty())
        return;
    // Drawn opaque on a layer of their own first, so that overlapping lines blend once.
    const QImage layer = branchLayer(lines);
    g.save();
    g.setOpacity(kBranchOpacity);
    if (sharp) {
        WorldMap::paintCanvasSharp(g, layer, scrollValue);
    } else {
        const QImage half = halved(layer);
        const int offset = -7 * scrollValue;
        g.drawImage(QPoint(offset, 0), half);
        g.drawImage(QPoint(offset + half.width(), 0), half);
    }
    g.restore();
}

} // namespace MapOverlays
