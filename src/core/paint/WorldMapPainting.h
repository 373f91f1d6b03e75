#pragma once

#include "core/map/MapGeometry.h"
#include "core/map/MapOverlays.h"

#include <QImage>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

class QPainter;

// The world map's pictures, on Qt Gui: the map picture of a repaint, its half-size strip on the
// canvas, the hop rings and the cloud map. Every picture is built anew from the hop rows it is
// given.
namespace WorldMap {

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

} // namespace WorldMap

namespace MapOverlays {

// Draws rings on the canvas's strip panned to scrollValue.
void paint(QPainter& g, const QList<Ring>& rings, int scrollValue);
// Draws branches on the canvas's strip panned to scrollValue as the route is drawn, in its
// colour and one map pixel wide, at half opacity: over the route's yellow they leave it as it
// is, and where branches cross or repeat each other a pixel is blended once. sharp as for
// WorldMap::paintCanvasSharp, else as WorldMap::paintCanvas.
void paintBranches(QPainter& g, const QList<Branch>& branches, int scrollValue, bool sharp);
// Draws the other open routes' lines on the canvas's strip at half size, opaque in their
// colours, a line that several routes share wider.
void paintColouredSegments(QPainter& g, const QList<ColouredSegment>& segments, int scrollValue);
// Draws the route's lines (on the map picture's pixels) again on the strip as paintCanvas
// halves them, so that the shown route stays on top of the other routes.
void paintRouteOver(QPainter& g, const QList<QLine>& route, int scrollValue, bool sharp);
// Draws the outlines dashed in their own light red on the canvas's strip.
void paintOutlines(QPainter& g, const QList<Outline>& outlines, int scrollValue);

} // namespace MapOverlays
