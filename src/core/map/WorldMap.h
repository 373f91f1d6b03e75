#pragma once

#include "core/map/MapGeometry.h"

#include <QLine>
#include <QList>
#include <QString>

#include <utility>

// The world map behind the main window's canvas: the projection, the route between the
// located hops and the map files of the application's folder, on Qt Core alone (its pictures
// are painted by core/paint/WorldMapPainting.h). Nothing here keeps route state.
namespace WorldMap {

// Four pixels a degree, cut towards zero; longitude 0 at x 0, negative x moved up by 1440.
int projectX(double longitude);
// Latitude +90 at y 0, the equator at 360, -90 at 720.
int projectY(double latitude);

// The route's lines on the 1440 x 720 picture, in row order, from the rows' latitude and
// longitude texts (columns 5 and 6 of the hop list) of rows 0 to placecount - 1. A pair of
// neighbours more than half a world apart is joined the short way, across the picture's edge,
// by two lines that each leave the picture. Throws std::out_of_range when placecount is
// beyond the rows, as reading a missing row does.
QList<QLine> routeSegments(const QList<std::pair<QString, QString>>& latLongTexts, int placecount);
// Appends the line from one projected place to another, the short way: two lines that each
// leave the picture when they are more than half a world apart.
void appendShortWay(QList<QLine>& lines, QPoint from, QPoint to);

// Deletes the stale "livemap.jpg" in applicationFolder, and nothing else; true when a file
// was deleted.
bool removeStaleLiveMap(const QString& applicationFolder);

} // namespace WorldMap
