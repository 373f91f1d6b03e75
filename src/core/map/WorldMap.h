#pragma once

#include "core/map/MapGeometry.h"

#include <QImage>
#include <QLine>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

class QPainter;

// The world map behind the main window's canvas: the projection, the route between the
// located hops, the map picture of a repaint and its half-size strip on the canvas, and the
// map files of the application's folder. Nothing here keeps route state: every picture is
// built anew from the hop rows it is given.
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

// The map picture of one repaint: 1440 x 720, Format_RGB32, the background of styleIndex (the
// style menu's index, -1 for none; 3 draws mapimage, the cloud map, when it is not null) with
// the route drawn over it in yellow, one pixel wide and not antialiased. An unexpected error
// beeps and gives a null image.
QImage makemap(const QList<std::pair<QString, QString>>& latLongTexts, int placecount,
    int styleIndex, const QImage& mapimage);

// Draws map on g at half size twice side by side, the first copy at x = -7 * scrollValue and
// the second 720 pixels to its right, so the canvas shows a continuous strip of the world.
// Each half-size pixel is the mean of its 2 x 2 map pixels, or yellow when one of them is on
// the route, so that the one-pixel route stays whole and yellow. A null map draws nothing.
void paintCanvas(QPainter& g, const QImage& map, int scrollValue);
// As paintCanvas, for a painter with two or more device pixels to a pixel: the full-size map
// one map pixel to a device pixel (at a ratio of 2), so coastlines and the route stay sharp.
void paintCanvasSharp(QPainter& g, const QImage& map, int scrollValue);
// A small ring around the place at latitude and longitude, on both copies of the canvas's
// strip; the route under it is left as it is.
void paintHopRing(
    QPainter& g, double latitude, double longitude, int scrollValue, QRgb colour = 0xffffffffu);

// The cloud map: colourMap (1440 x 720) with the stock picture at stockmapPath, a JPEG of any
// size whose middle is longitude 0, turned by half the width and laid over it as white with
// the opacity of its brightness (qGray): colour x (1 - b) + white x b. A damaged or cut-off
// JPEG gives what can be read of it; absent when the file is missing or is no JPEG.
std::optional<QImage> composeCloudMap(const QString& stockmapPath, const QImage& colourMap);

// Deletes the stale "livemap.jpg" in applicationFolder, and nothing else; true when a file
// was deleted.
bool removeStaleLiveMap(const QString& applicationFolder);

} // namespace WorldMap
