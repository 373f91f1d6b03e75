#include "MapPictureFile.h"

#include "core/map/MapStyleTable.h"
#include "core/paint/MapStyles.h"
#include "core/paint/WorldMapPainting.h"
#include "core/support/Places.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSaveFile>

namespace {

// The size of the window's map canvas.
constexpr QSize kCanvasSize(530, 360);

} // namespace

Expected<void> hopscope_write_map_picture(const MapPicture& request)
{
    QImage cloud;
    if (request.style == MapStyleTable::kCloud) {
        if (auto composed = WorldMap::composeCloudMap(
                Places::applicationFolder() + QStringLiteral("/stockmap.jpg"),
                MapStyles::mapcolour()))
            cloud = *composed;
    }
    const QImage map
        = WorldMap::makemap(request.latLongTexts, request.placecount, request.style, cloud);
    QImage picture(kCanvasSize, QImage::Format_RGB32);
    picture.fill(WorldMap::kEmptyColour);
    {
        QPainter g(&picture);
        WorldMap::paintCanvas(g, map, request.pan);
        MapOverlays::paintBranches(g, request.branches, request.pan, false);
    }
    // Made in memory first, so that only the file's own error can stop it.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        return Unexpected { QStringLiteral("cannot make the picture") };
    QSaveFile file(request.file);
    if (!file.open(QIODevice::WriteOnly))
        return Unexpected { file.errorString() };
    if (file.write(png) != png.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return Unexpected { reason };
    }
    return {};
}
