#pragma once

#include <QImage>

// The world pictures behind the route, one for each map style but the cloud map. Each is read
// from the application's resources on first use and kept, decoded once into the map's own
// format (1440 x 720, QImage::Format_RGB32) so that a repaint only copies it. A picture that
// is missing from the resources is an error: its accessor throws std::runtime_error.
namespace MapStyles {

const QImage& mapcolour();
const QImage& mapbw();
const QImage& mappolitical();
const QImage& maplights();
const QImage& mapbio();
const QImage& mapelevation();
const QImage& mapnight();

// The style picture of the style menu's index 0 to 7; nullptr for the cloud map (3), which
// belongs to the window, and for any other index (no selection).
const QImage* background(int styleIndex);

// picture as a map background: Format_RGB32 at 1440 x 720, and no pixel in the route's own
// colour, so that a route pixel can always be told from the picture under it.
QImage prepared(const QImage& picture);

} // namespace MapStyles
