#pragma once

#include <QtGlobal>

// The size and colours (as QRgb, 0xAARRGGBB) of every map picture, shared by the world map
// and its style pictures.
namespace WorldMap {

inline constexpr int kWidth = 1440;
inline constexpr int kHeight = 720;
inline constexpr quint32 kRouteColour = 0xffffff00u; // yellow 255, 255, 0
// What a map shows where it has no background picture (no style, or no cloud picture).
inline constexpr quint32 kEmptyColour = 0xff000000u;

} // namespace WorldMap
