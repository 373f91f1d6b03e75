#pragma once

#include "core/base/Expected.h"
#include "core/map/MapOverlays.h"

#include <QList>
#include <QString>

#include <utility>

// What --map draws: the window's map canvas of the route in one map style.
struct MapPicture {
    // Latitude and longitude texts of the listed hops, empty where a hop has no place.
    QList<std::pair<QString, QString>> latLongTexts;
    int placecount = 0; // the rows the route joins
    int style = 0; // --style, the style menu's index
    int pan = 0; // --pan, the canvas's scroll value
    // The other paths' own ways, at half opacity as the window draws them.
    QList<MapOverlays::Branch> branches;
    QString file;
};

// Writes picture as a PNG file beside its file and renames it into place: a failure leaves no
// file. The paint module's entry: the command line finds it by this name (Modules::kPaint).
extern "C" Expected<void> hopscope_write_map_picture(const MapPicture& picture);
