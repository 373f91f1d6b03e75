#include "WorldMapPainting.h"

#include "MapStyles.h"
#include "core/base/ErrorConvention.h"
#include "core/map/MapStyleTable.h"
#include "core/map/WorldMap.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMap>
#include <QPainter>
#include <QPen>

#include <new>
#include <stdexcept>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace gBrindlewickGlobals;

namespace WorldMap {

namespace {

QImage newMap()
{
    QImage map(kWidth, kHeight, QImage::Format_RGB32);
    if (map.isNull())
        throw std::bad_alloc();
    return map;
}

// The mean of two pixels, channel by channel, rounded up: all four bytes in one go.
inline QRgb average(QRgb x, QRgb y)
{
    return (x | y) - (((x ^ y) & 0xfefefefeu) >> 1);
}

// The half-size strip, kept between repaints so that a paint allocates nothing.
const QImage& halfSize(const QImage& map)
{
    static QImage half;
    const QImage source
        = map.format() == QImage::Format_RGB32 ? map : map.convertToFormat(QImage::Format_RGB32);
    const int width = source.width() / 2;
    const int height = source.height() / 2;
    if (half.width() != width || half.height() != height)
        half = QImage(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const auto* top = reinterpret_cast<const QRgb*>(source.constScanLine(2 * y));
        const auto* bottom = reinterpret_cast<const QRgb*>(source.constScanLine(2 * y + 1));
        auto* out = reinterpret_cast<QRgb*>(half.scanLine(y));
        int x = 0;
#ifdef __SSE2__
        // Four half-size pixels a step, with the same rounding as the plain loop below.
        const __m128i route = _mm_set1_epi32(int(kRouteColour));
        for (; x + 4 <= width; x += 4) {
            const auto load = [](const QRgb* p) {
                return _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            };
            const __m128 t0 = load(top + 2 * x), t1 = load(top + 2 * x + 4);
            const __m128 b0 = load(bottom + 2 * x), b1 = load(bottom + 2 * x + 4);
            const __m128i a = _mm_castps_si128(_mm_shuffle_ps(t0, t1, _MM_SHUFFLE(2, 0, 2, 0)));
            const __m128i b = _mm_castps_si128(_mm_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 1, 3, 1)));
            const __m128i c = _mm_castps_si128(_mm_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0)));
            const __m128i d = _mm_castps_si128(_mm_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1)));
            const __m128i mean = _mm_avg_epu8(_mm_avg_epu8(a, b), _mm_avg_epu8(c, d));
            const __m128i onRoute
                = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(a, route), _mm_cmpeq_epi32(b, route)),
                    _mm_or_si128(_mm_cmpeq_epi32(c, route), _mm_cmpeq_epi32(d, route)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                _mm_or_si128(_mm_and_si128(onRoute, route), _mm_andnot_si128(onRoute, mean)));
        }
#endif
        for (; x < width; ++x) {
            const QRgb a = top[2 * x];
            const QRgb b = top[2 * x + 1];
            const QRgb c = bottom[2 * x];
            const QRgb d = bottom[2 * x + 1];
            const QRgb mean = average(average(a, b), average(c, d));
            // Bitwise, not short-circuit, so that the loop stays free of branches.
            const bool route = (a == kRouteColour) | (b == kRouteColour) | (c == kRouteColour)
                | (d == kRouteColour);
            out[x] = route ? kRouteColour : mean;
        }
    }
    return half;
}

} // namespace

QImage makemap(const QList<std::pair<QString, QString>>& latLongTexts, int placecount,
    int styleIndex, const QImage& mapimage)
{
    return GuardedValue(CatchWay::Beep, "", QImage(), [&] {
        const QImage* background = nullptr;
        if (styleIndex == MapStyleTable::kCloud)
            background = mapimage.isNull() ? nullptr : &mapimage;
        else
            background = MapStyles::background(styleIndex);

        QImage map;
        if (background && background->size() == QSize(kWidth, kHeight)
            && background->format() == QImage::Format_RGB32) {
            // The usual case: one plain copy of the decoded style picture.
            map = background->copy();
            if (map.isNull())
                throw std::bad_alloc();
        } else {
            map = newMap();
            map.fill(kEmptyColour);
            if (background) {
                QPainter painter(&map);
                painter.drawImage(0, 0, *background);
            }
        }

        const QList<QLine> lines = routeSegments(latLongTexts, placecount);
        if (!lines.isEmpty()) {
            QPainter painter(&map);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(QPen(QColor::fromRgb(kRouteColour), 1));
            painter.drawLines(lines);
        }
        return map;
    });
}

void paintCanvas(QPainter& g, const QImage& map, int scrollValue)
{
    if (map.isNull())
        return;
    const QImage& half = halfSize(map);
    const int offset = -7 * scrollValue;
    g.drawImage(QPoint(offset, 0), half);
    g.drawImage(QPoint(offset + half.width(), 0), half);
}

void paintCanvasSharp(QPainter& g, const QImage& map, int scrollValue)
{
    if (map.isNull())
        return;
    const QSizeF half(map.width() / 2.0, map.height() / 2.0);
    const double offset = -7.0 * scrollValue;
    g.save();
    g.setRenderHint(QPainter::SmoothPixmapTransform, true);
    g.drawImage(QRectF(QPointF(offset, 0), half), map);
    g.drawImage(QRectF(QPointF(offset + half.width(), 0), half), map);
    g.restore();
}

void paintHopRing(QPainter& g, double latitude, double longitude, int scrollValue, QRgb colour)
{
    const double x = projectX(longitude) / 2.0 - 7.0 * scrollValue;
    const double y = projectY(latitude) / 2.0;
    g.save();
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setBrush(Qt::NoBrush);
    for (const double copy : { x, x + kWidth / 2.0 }) {
        // A dark ring under a light one shows on every style, light or dark.
        g.setPen(QPen(QColor(0, 0, 0, 200), 3.0));
        g.drawEllipse(QPointF(copy, y), 6.0, 6.0);
        g.setPen(QPen(QColor::fromRgb(colour), 1.5));
        g.drawEllipse(QPointF(copy, y), 6.0, 6.0);
    }
    g.restore();
}

std::optional<QImage> composeCloudMap(const QString& stockmapPath, const QImage& colourMap)
{
    if (!QFileInfo(stockmapPath).isFile())
        return std::nullopt;
    QImageReader reader(stockmapPath, "jpeg");
    reader.setAutoDetectImageFormat(false);
    QImage stock;
    if (!reader.read(&stock) || stock.isNull())
        return std::nullopt;

    const QImage colour = MapStyles::prepared(colourMap);
    if (colour.isNull())
        throw std::runtime_error("missing colour map");
    const QImage mask
        = stock.convertToFormat(QImage::Format_RGB32)
              .scaled(kWidth, kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage cloud = newMap();
    if (mask.isNull())
        throw std::bad_alloc();

    for (int y = 0; y < kHeight; ++y) {
        const auto* stockLine = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        const auto* colourLine = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(cloud.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            // The stock picture's middle is longitude 0, which is our left edge.
            const int b = qGray(stockLine[(x + kWidth / 2) % kWidth]);
            const QRgb c = colourLine[x];
            const auto over
                = [b](int channel) { return channel + ((255 - channel) * b + 127) / 255; };
            QRgb pixel = qRgb(over(qRed(c)), over(qGreen(c)), over(qBlue(c)));
            if (pixel == kRouteColour)
                pixel |= 1u;
            out[x] = pixel;
        }
    }
    return cloud;
}

} // namespace WorldMap

namespace MapOverlays {

namespace {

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

void paint(QPainter& g, const QList<Ring>& rings, int scrollValue)
{
    for (const Ring& ring : rings)
        WorldMap::paintHopRing(
            g, ring.place.latitude, ring.place.longitude, scrollValue, ring.colour);
}

namespace {

// The lines as the route is drawn, at opacity, on both copies of the strip.
void paintLinesLayer(
    QPainter& g, const QList<QLine>& lines, int scrollValue, bool sharp, double opacity)
{
    const QRect bounds = linesBounds(lines);
    if (bounds.isEmpty())
        return;
    // Drawn opaque on a layer of their own first, so that overlapping lines blend once.
    const QImage layer = branchLayer(lines, bounds);
    const QPointF at(bounds.x() / 2.0 - 7.0 * scrollValue, bounds.y() / 2.0);
    const QPointF nextCopy(WorldMap::kWidth / 2.0, 0);
    g.save();
    g.setOpacity(opacity);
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

// A line of the map picture at half size on both copies of the strip, as the canvas shows
// them at scrollValue.
void appendOnStrip(QList<QLineF>& lines, const QLine& line, int scrollValue)
{
    for (const double copy : { 0.0, WorldMap::kWidth / 2.0 }) {
        const QPointF shift(copy - 7.0 * scrollValue, 0);
        lines.append(QLineF(QPointF(line.p1()) / 2 + shift, QPointF(line.p2()) / 2 + shift));
    }
}

} // namespace

void paintBranches(QPainter& g, const QList<Branch>& branches, int scrollValue, bool sharp)
{
    paintLinesLayer(g, branchSegments(branches), scrollValue, sharp, kBranchOpacity);
}

void paintRouteOver(QPainter& g, const QList<QLine>& route, int scrollValue, bool sharp)
{
    paintLinesLayer(g, route, scrollValue, sharp, 1.0);
}

void paintColouredSegments(QPainter& g, const QList<ColouredSegment>& segments, int scrollValue)
{
    if (segments.isEmpty())
        return;
    QMap<std::pair<quint32, int>, QList<QLineF>> groups;
    for (const ColouredSegment& segment : segments)
        appendOnStrip(
            groups[{ segment.colour, segmentWidth(segment.routes) }], segment.line, scrollValue);
    g.save();
    g.setRenderHint(QPainter::Antialiasing, false);
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        // As wide on the strip as on the picture: at half size a shared line must still show.
        QPen pen(QColor::fromRgb(group.key().first), group.key().second);
        pen.setCapStyle(Qt::SquareCap);
        g.setPen(pen);
        g.drawLines(group.value());
    }
    g.restore();
}

void paintOutlines(QPainter& g, const QList<Outline>& outlines, int scrollValue)
{
    if (outlines.isEmpty())
        return;
    // At half size, on both copies of the strip.
    QList<QLineF> lines;
    for (const QLine& line : outlineSegments(outlines))
        appendOnStrip(lines, line, scrollValue);
    QPen pen(QColor::fromRgb(kReachColour), 1);
    pen.setStyle(Qt::DashLine);
    g.save();
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setPen(pen);
    g.drawLines(lines);
    g.restore();
}

} // namespace MapOverlays
