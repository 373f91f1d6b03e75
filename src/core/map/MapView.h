#pragma once

#include <QPointF>
#include <QSize>
#include <QSizeF>

// Where the map canvas looks on the 1440 x 720 map picture: how far it is zoomed, which strip
// of the world it starts at and whether the map fills the canvas's height. At zoom 1, not
// fitted, it is the half-size strip that the pan bar moves; the rest is the user's own view.
struct MapView {
    static constexpr double kMaxZoom = 16.0;
    // The pan bar's step: a value v starts the strip v x 7/720 of the world's width east of 0.
    static constexpr double kPanStep = 7.0 / 720.0;
    static constexpr int kPanMaximum = 100;

    double zoom = 1.0;
    // The strip's west edge east of longitude 0, as a share of the world's width, 0 to 1.
    double east = 0.0;
    // The map picture's row at the canvas's top edge.
    double top = 0.0;
    // The map fills the canvas's height at zoom 1 instead of being drawn at half size.
    bool fit = false;

    bool operator==(const MapView&) const = default;

    // The half-size strip exactly as the pan bar places it (zoom 1, not fitted, top 0).
    bool isHalfSizeStrip() const;
    // Canvas pixels for one map pixel.
    double scale(QSize canvas) const;
    // The canvas's place of the map picture's point on the first copy of the strip; the next
    // copy is one world's width to its right (worldWidth()).
    QPointF toCanvas(QPointF mapPoint, QSize canvas) const;
    // The map picture's point under the canvas's point, x on 0 to 1440.
    QPointF toMap(QPointF canvasPoint, QSize canvas) const;
    double worldWidth(QSize canvas) const { return 1440.0 * scale(canvas); }
    // The strip's start as the pan bar shows it, the nearest of its values 0 to 100.
    int panValue() const;
    void setPanValue(int value);

    // Zoomed by factor (kept within 1 to kMaxZoom) so that the map point under the canvas's
    // point stays there. Back at zoom 1 the strip goes to the pan bar's nearest value.
    void zoomAround(QPointF canvasPoint, double factor, QSize canvas);
    // Panned so that the map under the pointer follows it by delta canvas pixels; at the
    // half-size strip only in whole steps of the pan bar.
    void dragBy(QPointF delta, QSize canvas);
    // The strip and the rows kept within the world: east on 0 to 1, the map's height
    // covering the canvas when it is taller than the canvas.
    void normalise(QSize canvas);
};
