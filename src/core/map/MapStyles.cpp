#include "MapStyles.h"

#include "MapGeometry.h"

#include <QString>

#include <stdexcept>

namespace MapStyles {

namespace {

// A missing or undecodable resource gives a null image, which prepared() passes on as null, so one
// check after it is enough.
QImage load(const char* file)
{
    const QString path = QStringLiteral(":/maps/") + QLatin1String(file);
    QImage picture = prepared(QImage(path));
    if (picture.isNull())
        throw std::runtime_error(std::string("missing picture ") + file);
    return picture;
}

} // namespace

#define HOPSCOPE_MAP_STYLE(name, extension)                                                        \
    const QImage& name()                                                                           \
    {                                                                                              \
        static const QImage picture = load(#name extension);                                       \
        return picture;                                                                            \
    }

HOPSCOPE_MAP_STYLE(mapcolour, ".jpg")
HOPSCOPE_MAP_STYLE(mapbw, ".jpg")
HOPSCOPE_MAP_STYLE(mappolitical, ".png")
HOPSCOPE_MAP_STYLE(maplights, ".jpg")
HOPSCOPE_MAP_STYLE(mapbio, ".jpg")
HOPSCOPE_MAP_STYLE(mapelevation, ".jpg")
HOPSCOPE_MAP_STYLE(mapnight, ".jpg")

#undef HOPSCOPE_MAP_STYLE

const QImage* background(int styleIndex)
{
    switch (styleIndex) {
    case 0:
        return &mapcolour();
    case 1:
        return &mapbw();
    case 2:
        return &mappolitical();
    case 4:
        return &maplights();
    case 5:
        return &mapbio();
    case 6:
        return &mapelevation();
    case 7:
        return &mapnight();
    default:
        return nullptr;
    }
}

QImage prepared(const QImage& picture)
{
    if (picture.isNull())
        return {};
    QImage map = picture.convertToFormat(QImage::Format_RGB32);
    if (map.size() != QSize(WorldMap::kWidth, WorldMap::kHeight))
        map = map.scaled(
            WorldMap::kWidth, WorldMap::kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // 0xffffff00 becomes 0xffffff01, a blue of 1 that the eye cannot tell from 0. This comes after
    // the scaling, because smoothing mixes neighbouring pixels and could produce the route colour
    // anew.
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
