#include "WorldMap.h"

#include "MapStyleTable.h"
#include "MapStyles.h"
#include "core/base/ErrorConvention.h"
#include "core/base/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <stdexcept>

using namespace gBrindlewickGlobals;

namespace WorldMap {

namespace {

// Far beyond any coordinate, only there to keep the cast defined for nonsense numbers.
constexpr double kCoordinateLimit = 1.0e7;

int truncated(double value)
{
    return static_cast<int>(std::clamp(value, -kCoordinateLimit, kCoordinateLimit));
}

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

int projectX(double longitude)
{
    int x = truncated(longitude * 4.0);
    if (x < 0)
        x += kWidth;
    return x;
}

int projectY(double latitude)
{
    return truncated((90.0 - latitude) * 4.0);
}

QList<QLine> routeSegments(const QList<std::pair<QString, QString>>& latLongTexts, int placecount)
{
    QList<QLine> lines;
    for (int i = 1; i < placecount; ++i) {
        if (i >= latLongTexts.size())
            throw std::out_of_range("hop row beyond the list");
        const auto& [latText1, longText1] = latLongTexts.at(i);
        const auto& [latText0, longText0] = latLongTexts.at(i - 1);
        const double lat1 = Text::Val(latText1);
        const double lat0 = Text::Val(latText0);
        // A hop without a latitude (or at exactly 0) is never the end of a line.
        if (lat1 == 0.0 || lat0 == 0.0)
            continue;
        const int x1 = projectX(Text::Val(longText1));
        const int x0 = projectX(Text::Val(longText0));
        const int y1 = projectY(lat1);
        const int y0 = projectY(lat0);
        appendShortWay(lines, QPoint(x1, y1), QPoint(x0, y0));
    }
    return lines;
}

void appendShortWay(QList<QLine>& lines, QPoint from, QPoint to)
{
    if (from.x() - to.x() > kWidth / 2) {
        lines.append(QLine(from, to + QPoint(kWidth, 0)));
        lines.append(QLine(from - QPoint(kWidth, 0), to));
    } else if (to.x() - from.x() > kWidth / 2) {
        lines.append(QLine(from, to - QPoint(kWidth, 0)));
        lines.append(QLine(from + QPoint(kWidth, 0), to));
    } else {
        lines.append(QLine(from, to));
    }
}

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

bool removeStaleLiveMap(const QString& applicationFolder)
{
    // An empty folder would mean the working directory, which is never the application's.
    if (applicationFolder.isEmpty())
        return false;
    const QString path = QDir(applicationFolder).filePath(QStringLiteral("livemap.jpg"));
    const QFileInfo info(path);
    if (info.isDir() || (!info.exists() && !info.isSymLink()))
        return false;
    return QFile::remove(path);
}

} // namespace WorldMap
