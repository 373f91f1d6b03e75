#include "MapStyles.h"

#include "core/map/MapGeometry.h"
#include "core/map/MapStyleTable.h"

#include <QString>

#include <array>
#include <mutex>
#include <stdexcept>

namespace MapStyles {

namespace {

QImage load(const char* file)
{
    const QString path = QStringLiteral(":/maps/") + QLatin1String(file);
    QImage picture = prepared(QImage(path));
    if (picture.isNull())
        throw std::runtime_error(std::string("missing picture ") + file);
    return picture;
}

// The style's picture, decoded on its first use.
const QImage& stylePicture(int index)
{
    static std::array<std::once_flag, MapStyleTable::kCount> loaded;
    static std::array<QImage, MapStyleTable::kCount> pictures;
    std::call_once(
        loaded[index], [index] { pictures[index] = load(MapStyleTable::kStyles[index].picture); });
    return pictures[index];
}

const QImage& named(const char* baseName)
{
    const int index = MapStyleTable::indexOfPicture(QLatin1String(baseName));
    if (index < 0)
        throw std::runtime_error(std::string("no map style has the picture ") + baseName);
    return stylePicture(index);
}

} // namespace

const QImage& mapcolour()
{
    return named("mapcolour");
}
const QImage& mapbw()
{
    return named("mapbw");
}
const QImage& mappolitical()
{
    return named("mappolitical");
}
const QImage& maplights()
{
    return named("maplights");
}
const QImage& mapbio()
{
    return named("mapbio");
}
const QImage& mapelevation()
{
    return named("mapelevation");
}
const QImage& mapnight()
{
    return named("mapnight");
}

const QImage* background(int styleIndex)
{
    if (styleIndex < 0 || styleIndex >= MapStyleTable::kCount
        || !MapStyleTable::kStyles[styleIndex].picture)
        return nullptr;
    return &stylePicture(styleIndex);
}

QImage prepared(const QImage& picture)
{
    if (picture.isNull())
        return {};
    QImage map = picture.convertToFormat(QImage::Format_RGB32);
    if (map.size() != QSize(WorldMap::kWidth, WorldMap::kHeight))
        map = map.scaled(
            WorldMap::kWidth, WorldMap::kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QRgb route = WorldMap::kRouteColour;
    for (int y = 0; y < map.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(map.scanLine(y));
        for (int x = 0; x < map.width(); ++x) {
            if (line[x] == route)
                line[x] = route | 1u;
        }
    }
    return map;
}

} // namespace MapStyles
