#include "MapView.h"

#include "core/map/MapGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

double wrapped(double share)
{
    share -= std::floor(share);
    return share >= 1.0 ? 0.0 : share;
}

} // namespace

bool MapView::isHalfSizeStrip() const
{
    return zoom == 1.0 && !fit && top == 0.0 && east == panValue() * kPanStep;
}

double MapView::scale(QSize canvas) const
{
    const double base
        = fit && canvas.height() > 0 ? canvas.height() / double(WorldMap::kHeight) : 0.5;
    return base * zoom;
}

QPointF MapView::toCanvas(QPointF mapPoint, QSize canvas) const
{
    const double s = scale(canvas);
    return { (mapPoint.x() - east * WorldMap::kWidth) * s, (mapPoint.y() - top) * s };
}

QPointF MapView::toMap(QPointF canvasPoint, QSize canvas) const
{
    const double s = scale(canvas);
    const double x = canvasPoint.x() / s + east * WorldMap::kWidth;
    return { wrapped(x / WorldMap::kWidth) * WorldMap::kWidth, canvasPoint.y() / s + top };
}

int MapView::panValue() const
{
    return std::clamp(int(std::lround(east / kPanStep)), 0, kPanMaximum);
}

void MapView::setPanValue(int value)
{
    east = std::clamp(value, 0, kPanMaximum) * kPanStep;
}

void MapView::zoomAround(QPointF canvasPoint, double factor, QSize canvas)
{
    const double before = scale(canvas);
    const double x = canvasPoint.x() / before + east * WorldMap::kWidth;
    const double y = canvasPoint.y() / before + top;
    zoom = std::clamp(zoom * factor, 1.0, kMaxZoom);
    // Steps that come back to the start land on it, not a rounding error beside it.
    if (std::abs(zoom - 1.0) < 1e-6)
        zoom = 1.0;
    const double after = scale(canvas);
    east = (x - canvasPoint.x() / after) / WorldMap::kWidth;
    top = y - canvasPoint.y() / after;
    normalise(canvas);
    if (zoom == 1.0 && !fit) {
        // Back at the half-size strip: the pan bar's own place for it.
        setPanValue(panValue());
        top = 0.0;
    }
}

void MapView::dragBy(QPointF delta, QSize canvas)
{
    const double s = scale(canvas);
    if (zoom == 1.0 && !fit) {
        const int steps = int(std::lround(-delta.x() / (WorldMap::kWidth * s * kPanStep)));
        setPanValue(panValue() + steps);
        return;
    }
    east -= delta.x() / s / WorldMap::kWidth;
    top -= delta.y() / s;
    normalise(canvas);
}

void MapView::normalise(QSize canvas)
{
    east = wrapped(east);
    const double rows = canvas.height() / scale(canvas);
    top = std::clamp(top, 0.0, std::max(0.0, WorldMap::kHeight - rows));
}
