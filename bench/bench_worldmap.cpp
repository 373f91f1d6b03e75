// The cost of a map repaint: building the 1440 x 720 picture with a route, and the whole
// canvas paint (the picture and its two half-size copies on a 530 x 360 canvas), per style; and
// the canvas as the user's view has it: enlarged, fitted, zoomed, numbered.
#include "common/BenchMain.h"
#include "core/map/MapOverlays.h"
#include "core/map/MapView.h"
#include "core/map/WorldMap.h"
#include "core/paint/MapStyles.h"
#include "core/paint/MapViewPainting.h"
#include "core/paint/WorldMapPainting.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A 30-hop route that winds round the world, over both edges and the 180-degree meridian.
QList<std::pair<QString, QString>> route()
{
    QList<std::pair<QString, QString>> rows;
    for (int i = 0; i < 30; ++i) {
        const double latitude = 55.0 * std::sin(i * 0.7) + 1.0;
        double longitude = -170.0 + i * 29.0;
        while (longitude > 180.0)
            longitude -= 360.0;
        rows.append({ QString::number(latitude, 'f', 4), QString::number(longitude, 'f', 4) });
    }
    return rows;
}

void setStyleName(benchmark::State& state)
{
    static const char* names[]
        = { "none", "colour", "bw", "political", "cloud", "lights", "bio", "elevation", "night" };
    state.SetLabel(names[state.range(0) + 1]);
}

QString stockmapPath()
{
    static const QTemporaryDir folder;
    return folder.filePath(QStringLiteral("stockmap.jpg"));
}

const QImage& cloud()
{
    static const QImage picture = [] {
        QImage stock(720, 360, QImage::Format_RGB32);
        for (int y = 0; y < stock.height(); ++y)
            for (int x = 0; x < stock.width(); ++x)
                stock.setPixel(x, y, qRgb((x * y) % 256, (x * y) % 256, (x * y) % 256));
        stock.save(stockmapPath(), "JPEG", 90);
        return WorldMap::composeCloudMap(stockmapPath(), MapStyles::mapcolour()).value_or(QImage());
    }();
    return picture;
}

void BM_makemap(benchmark::State& state)
{
    const int style = int(state.range(0));
    const auto rows = route();
    const QImage& mapimage = cloud();
    WorldMap::makemap(rows, 30, style, mapimage); // loads the style picture once
    for (auto _ : state) {
        QImage map = WorldMap::makemap(rows, 30, style, mapimage);
        benchmark::DoNotOptimize(map.constBits());
    }
    setStyleName(state);
}

void paintInto(benchmark::State& state, QImage::Format format)
{
    const int style = int(state.range(0));
    const auto rows = route();
    const QImage& mapimage = cloud();
    QImage canvas(530, 360, format);
    WorldMap::makemap(rows, 30, style, mapimage);
    int value = 0;
    for (auto _ : state) {
        QPainter g(&canvas);
        WorldMap::paintCanvas(g, WorldMap::makemap(rows, 30, style, mapimage), value);
        g.end();
        value = (value + 13) % 101;
        benchmark::DoNotOptimize(canvas.constBits());
    }
    setStyleName(state);
}

void BM_paint(benchmark::State& state)
{
    paintInto(state, QImage::Format_RGB32);
}

// The format of a window's backing store.
void BM_paintPremultiplied(benchmark::State& state)
{
    paintInto(state, QImage::Format_ARGB32_Premultiplied);
}

// A repaint of the canvas at a device pixel ratio of 1 (half-size copies) and of 2 (the
// full-size map, one map pixel to a device pixel), into a backing store of that ratio.
void BM_paintAtScale(benchmark::State& state)
{
    const int scale = int(state.range(0));
    const auto rows = route();
    const QImage& mapimage = cloud();
    QImage canvas(530 * scale, 360 * scale, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(scale);
    WorldMap::makemap(rows, 30, 0, mapimage);
    int value = 0;
    for (auto _ : state) {
        QPainter g(&canvas);
        const QImage map = WorldMap::makemap(rows, 30, 0, mapimage);
        if (scale >= 2)
            WorldMap::paintCanvasSharp(g, map, value);
        else
            WorldMap::paintCanvas(g, map, value);
        g.end();
        value = (value + 13) % 101;
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.SetLabel(scale >= 2 ? "scale 2, full-size map" : "scale 1, half-size copies");
}

// The half-size drawing alone, and the painter's own scaled drawing it replaces.
void BM_halfSizeCopies(benchmark::State& state)
{
    const QImage map = WorldMap::makemap(route(), 30, 0, QImage());
    QImage canvas(530, 360, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter g(&canvas);
        WorldMap::paintCanvas(g, map, 40);
    }
}

void BM_painterScaledCopies(benchmark::State& state)
{
    const QImage map = WorldMap::makemap(route(), 30, 0, QImage());
    QImage canvas(530, 360, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter g(&canvas);
        g.setRenderHint(QPainter::SmoothPixmapTransform, state.range(0) != 0);
        g.drawImage(QRect(-280, 0, 720, 360), map);
        g.drawImage(QRect(440, 0, 720, 360), map);
    }
    state.SetLabel(state.range(0) ? "smooth" : "nearest");
}

// The other paths' branches over the canvas, at a device pixel ratio of 1 and of 2: seven
// branches that each leave the route at one hop and rejoin it four hops on.
void BM_paintBranches(benchmark::State& state)
{
    const int scale = int(state.range(0));
    QList<MapOverlays::Branch> branches;
    for (int i = 0; i < 7; ++i) {
        MapOverlays::Branch branch;
        for (int hop = 0; hop <= 4; ++hop)
            branch.places.append({ 50.0 * std::sin((4 * i + hop) * 0.7) - 5.0 * (hop % 4 != 0),
                -170.0 + (4 * i + hop) * 12.0 });
        branches.append(branch);
    }
    QImage canvas(530 * scale, 360 * scale, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(scale);
    int value = 0;
    for (auto _ : state) {
        QPainter g(&canvas);
        MapOverlays::paintBranches(g, branches, value, scale >= 2);
        g.end();
        value = (value + 13) % 101;
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.SetLabel(scale >= 2 ? "scale 2" : "scale 1");
}

// A repaint of the window's canvas as its view has it: the half-size strip (at the default size
// and enlarged), the map fitted to an enlarged canvas, and zoomed 8 times, with every hop
// numbered; into a backing store as the window's, at a device pixel ratio of 1 or 2.
void BM_paintView(benchmark::State& state)
{
    const QSize size(int(state.range(0)), int(state.range(1)));
    const int mode = int(state.range(2));
    const int ratio = int(state.range(3));
    const auto rows = route();
    QList<MapOverlays::Marker> markers;
    for (int i = 0; i < rows.size(); ++i)
        markers.append({ { rows.at(i).first.toDouble(), rows.at(i).second.toDouble() }, i + 1, i });
    MapView view;
    view.setPanValue(40);
    view.fit = mode == 1;
    if (mode == 2)
        view.zoomAround(QPointF(size.width() / 2.0, size.height() / 2.0), 8, size);
    QImage canvas(size * ratio, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(ratio);
    WorldMap::makemap(rows, 30, 0, QImage());
    for (auto _ : state) {
        QPainter g(&canvas);
        g.fillRect(QRect(QPoint(0, 0), size), Qt::black);
        if (view.isHalfSizeStrip() && ratio == 1)
            WorldMap::paintCanvas(g, WorldMap::makemap(rows, 30, 0, QImage()), view.panValue());
        else
            MapViewPainting::paintMap(
                g, MapStyles::background(0), WorldMap::routeSegments(rows, 30), view, size);
        MapViewPainting::paintMarkers(g, markers, view, size);
        g.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
    static const char* modes[] = { "half size", "fitted", "zoomed 8x" };
    state.SetLabel(QStringLiteral("%1 x %2, %3, ratio %4")
                       .arg(size.width())
                       .arg(size.height())
                       .arg(QString::fromLatin1(modes[mode]))
                       .arg(ratio)
                       .toStdString());
}

void BM_composeCloudMap(benchmark::State& state)
{
    cloud();
    for (auto _ : state) {
        auto picture = WorldMap::composeCloudMap(stockmapPath(), MapStyles::mapcolour());
        benchmark::DoNotOptimize(picture);
    }
}

} // namespace

BENCHMARK(BM_makemap)->DenseRange(-1, 7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_paint)->DenseRange(-1, 7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_paintPremultiplied)->Arg(0)->Arg(7)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_paintAtScale)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_halfSizeCopies)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_painterScaledCopies)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_paintBranches)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
// The canvas of a 780 x 510 window, and of one enlarged to 1600 x 1000.
BENCHMARK(BM_paintView)
    ->Args({ 530, 360, 0, 1 })
    ->Args({ 530, 360, 2, 1 })
    ->Args({ 530, 360, 0, 2 })
    ->Args({ 1350, 850, 0, 1 })
    ->Args({ 1350, 850, 1, 1 })
    ->Args({ 1350, 850, 2, 1 })
    ->Args({ 1350, 850, 1, 2 })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_composeCloudMap)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The markers' numbers need fonts, which a display-less platform gives.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return benchMain<QGuiApplication>(argc, argv);
}
