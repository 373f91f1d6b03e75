// Draws Hopscope's button pictures with their masks, and the desktop icon.
//
// Every picture is 128 x 128: an RGB PNG (white outside the shape) and a greyscale mask PNG
// (black = opaque, white = transparent, grey v = opacity (255 - v) / 255). Each is drawn a
// second time at 256 x 256 for screens of two device pixels to a point, saved beside it with
// "@2x" after its name (buttontick@2x.png, buttontickmask@2x.png); the drawing is the same,
// only scaled, so the 128 x 128 files come out exactly as they would alone.
// Run by hand from the top of the source tree, never from the main build:
//
//   cmake -S tools/icons -B /tmp/hs-icons-build && cmake --build /tmp/hs-icons-build
//   /tmp/hs-icons-build/make_icons resources/icons resources/hicolor
//
// The second argument is optional: the folder of the desktop icon in the hicolor theme's
// layout, the application icon with real alpha as PNG files of 16 to 256 pixels and an SVG.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QRadialGradient>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace {

constexpr int Size = 128;
// Half of Size on each axis, written out by hand: a change of Size needs a change here and in the
// literal coordinates of the drawings.
constexpr QPointF Centre(64.0, 64.0);

// The drawing functions work in 128 x 128 units; scale 2 gives the 256 x 256 picture.
QImage render(const std::function<void(QPainter&)>& draw, int scale)
{
    QImage image(Size * scale, Size * scale, QImage::Format_ARGB32_Premultiplied);
    // Starts fully transparent, so that after drawing the alpha of a pixel tells how far the shape
    // covers it. pictureOf and maskOf both depend on that.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (scale != 1)
        p.scale(scale, scale);
    draw(p);
    // Ends painting before the image is returned; the painter would otherwise still be active on
    // it at that moment.
    p.end();
    return image;
}

// The picture keeps the shape's own colour right to its antialiased edge (no white fringe
// when it is drawn through the mask); only fully transparent pixels become white.
QImage pictureOf(const QImage& drawn)
{
    // Premultiplied channels are already scaled by alpha, so that is divided out first: a
    // half-covered red edge stored as (128, 0, 0) with alpha 128 becomes (255, 0, 0), and the
    // opaque picture shows full red there instead of a dark fringe.
    const QImage straight = drawn.convertToFormat(QImage::Format_ARGB32);
    QImage picture(drawn.size(), QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(straight.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            out[x] = qAlpha(in[x]) == 0 ? qRgb(255, 255, 255) : (in[x] | 0xff000000u);
    }
    return picture;
}

// Keeps just the coverage, inverted: alpha 255 gives 0, alpha 64 gives 191 and alpha 0 gives 255.
// Premultiplying leaves alpha itself unchanged, so the drawn image is read without a conversion.
QImage maskOf(const QImage& drawn)
{
    QImage mask(drawn.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < mask.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        uchar* out = mask.scanLine(y);
        for (int x = 0; x < mask.width(); ++x)
            out[x] = static_cast<uchar>(255 - qAlpha(in[x]));
    }
    return mask;
}

// The picture drawn through its mask, as a desktop icon with an alpha channel.
QImage throughMask(const QImage& picture, const QImage& mask)
{
    // Turns the mask back into alpha, so mask 191 gives alpha 64. The colours go in unscaled,
    // which is what Format_ARGB32 holds. Both images must have the same size, because the loop
    // bounds come from the picture alone.
    QImage icon(picture.size(), QImage::Format_ARGB32);
    for (int y = 0; y < icon.height(); ++y) {
        const auto* rgb = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        const uchar* m = mask.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(icon.scanLine(y));
        for (int x = 0; x < icon.width(); ++x)
            out[x] = qRgba(qRed(rgb[x]), qGreen(rgb[x]), qBlue(rgb[x]), 255 - m[x]);
    }
    return icon;
}

// A thick stroke turned into a filled outline, so that it can take a gradient and a rim.
QPainterPath outlineOf(const QPainterPath& centreLine, qreal width, Qt::PenCapStyle cap)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // simplified() fuses the overlapping pieces of the stroke. Without it the rim pen would also
    // trace edges inside the shape, for instance where the two arms of the cross meet.
    return stroker.createStroke(centreLine).simplified();
}

// Fills the shape with a gradient from light at the top of its bounding box to dark at the bottom.
// The rim is centred on the edge, so the 4 unit pen reaches 2 units beyond the shape, and the
// caller must leave that much room on the canvas.
void drawEmbossed(QPainter& p, const QPainterPath& shape, const QColor& light, const QColor& dark,
                  const QColor& rim)
{
    const QRectF box = shape.boundingRect();
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0.0, light);
    fill.setColorAt(1.0, dark);
    p.setPen(QPen(rim, 4.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(shape);

    // A soft sheen on the upper half, kept inside the shape.
    p.save();
    // The clip follows the edge of the shape, so the sheen also lightens the inner half of the rim
    // drawn just before.
    p.setClipPath(shape);
    QLinearGradient sheen(box.topLeft(), QPointF(box.left(), box.center().y()));
    sheen.setColorAt(0.0, QColor(255, 255, 255, 120));
    sheen.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sheen);
    // The rectangle covers the whole box, yet nothing shows below the middle: past its end a
    // gradient goes on with its last colour, which is fully transparent here.
    p.drawRect(box);
    // Drops the clip; otherwise what the caller draws next would still be limited to this shape.
    p.restore();
}

// Builds the picture in layers: a blue disc, a highlight, a shifted translucent copy of the
// question mark as its shadow, and the white mark on top. The mark is made of a stroke and a dot,
// so it needs no font.
void drawHelp(QPainter& p)
{
    const qreal r = 58.0;
    QLinearGradient fill(0, Centre.y() - r, 0, Centre.y() + r);
    fill.setColorAt(0.0, QColor(0x78, 0xbd, 0xff));
    fill.setColorAt(1.0, QColor(0x0b, 0x4c, 0xac));
    p.setPen(QPen(QColor(0x07, 0x33, 0x78), 4.0));
    p.setBrush(fill);
    p.drawEllipse(Centre, r, r);

    QLinearGradient sheen(0, 8, 0, 64);
    sheen.setColorAt(0.0, QColor(255, 255, 255, 150));
    sheen.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sheen);
    p.drawEllipse(QRectF(22, 10, 84, 52));

    QPainterPath hook;
    const QRectF arc(45.0, 30.0, 38.0, 38.0);
    hook.arcMoveTo(arc, 162.0);
    // Qt counts angles anticlockwise from three o'clock, so the negative sweep goes clockwise:
    // from 162 degrees over the top to 162 - 232 = -70, a little right of the bottom of the
    // circle. From there the curve bends back to the middle for the stem.
    hook.arcTo(arc, 162.0, -232.0);
    hook.quadTo(QPointF(64.0, 72.0), QPointF(64.0, 82.0));
    const QPen stroke(Qt::white, 15.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // The round cap of the stem ends at 82 + 7.5 = 89.5 and the dot begins at 101 - 8.5 = 92.5,
    // which leaves a gap of 3 units.
    const QPointF dot(64.0, 101.0);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x04, 0x25, 0x5a, 110), 15.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(hook.translated(1.5, 2.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x04, 0x25, 0x5a, 110));
    p.drawEllipse(dot + QPointF(1.5, 2.5), 8.5, 8.5);

    p.setPen(stroke);
    p.setBrush(Qt::NoBrush);
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(dot, 8.5, 8.5);
}

void drawStar(QPainter& p)
{
    // The centre lies below the middle of the canvas because a five-pointed star reaches less far
    // down than up: its top is at 69 - 60 = 9 and its lower tips are at about 69 + 48.5 = 117.5.
    const QPointF c(64.0, 69.0);
    const qreal outer = 60.0;
    const qreal inner = 26.0;
    QPolygonF points;
    // Even indices are tips and odd ones are notches. Index 0 is at -90 degrees, which points up
    // because y grows downwards, so the first point is (64, 9).
    for (int i = 0; i < 10; ++i) {
        const qreal a = (-90.0 + 36.0 * i) * std::numbers::pi / 180.0;
        const qreal radius = i % 2 == 0 ? outer : inner;
        points << c + QPointF(radius * std::cos(a), radius * std::sin(a));
    }

    QRadialGradient fill(QPointF(52.0, 48.0), 80.0);
    fill.setColorAt(0.0, QColor(0xff, 0xf4, 0x8a));
    fill.setColorAt(0.45, QColor(0xff, 0xc8, 0x10));
    fill.setColorAt(1.0, QColor(0xe0, 0x84, 0x00));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPolygon(points);

    // Facets: every other wedge from the centre is shaded, which gives the star its relief.
    for (int i = 0; i < 10; i += 2) {
        QPolygonF wedge;
        // Adding 9 instead of subtracting 1 finds the notch before the tip without a negative
        // index: tip 0 pairs with point 9, tip 2 with point 1.
        wedge << c << points[i] << points[(i + 9) % 10];
        p.setBrush(QColor(0x9a, 0x4a, 0x00, 60));
        p.drawPolygon(wedge);
    }

    // The rim comes last, so that the shaded wedges do not cover its inner half.
    p.setPen(QPen(QColor(0x8c, 0x50, 0x00), 4.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(points);
}

void drawTick(QPainter& p)
{
    QPainterPath line;
    line.moveTo(22.0, 67.0);
    line.lineTo(50.0, 95.0);
    line.lineTo(106.0, 30.0);
    // The round caps add 11.5 units at both ends and the rim 2 more, so the tick spans 8.5 to
    // 119.5 across the canvas.
    drawEmbossed(p, outlineOf(line, 23.0, Qt::RoundCap), QColor(0x8c, 0xec, 0x6c),
                 QColor(0x17, 0x8a, 0x1c), QColor(0x0b, 0x55, 0x10));
}

void drawCross(QPainter& p)
{
    // Both arms go into one path, so that outlineOf merges them and the gradient, sheen and rim
    // treat the cross as a single shape.
    QPainterPath lines;
    lines.moveTo(32.0, 32.0);
    lines.lineTo(96.0, 96.0);
    lines.moveTo(96.0, 32.0);
    lines.lineTo(32.0, 96.0);
    drawEmbossed(p, outlineOf(lines, 25.0, Qt::RoundCap), QColor(0xff, 0x86, 0x78),
                 QColor(0xc2, 0x10, 0x10), QColor(0x6a, 0x06, 0x06));
}

// flatRadius is the distance from the centre to a side, not to a corner. Dividing by the cosine of
// 22.5 degrees gives the corner distance, about 62.8 for 58, and starting at 22.5 degrees makes
// the top and bottom sides level.
QPolygonF octagon(qreal flatRadius)
{
    const qreal r = flatRadius / std::cos(std::numbers::pi / 8.0);
    QPolygonF points;
    for (int i = 0; i < 8; ++i) {
        const qreal a = (22.5 + 45.0 * i) * std::numbers::pi / 180.0;
        points << Centre + QPointF(r * std::cos(a), r * std::sin(a));
    }
    return points;
}

// "STOP" in block letters drawn as strokes, so the sign needs no font.
QPainterPath stopLettering()
{
    constexpr qreal w = 6.0;        // stroke width
    constexpr qreal width = 18.0;   // one letter
    constexpr qreal gap = 3.5;
    // top and bottom are centre lines of strokes, half a stroke inside the letters' edges: the
    // letters reach from 49 to 79, these lines lie at 52 and 76, and mid is 64.
    constexpr qreal top = 49.0 + w / 2;
    constexpr qreal bottom = 79.0 - w / 2;
    constexpr qreal mid = (top + bottom) / 2;
    // Centres the word on x = 64. Four letters and three gaps take 72 + 10.5 = 82.5 units, so the
    // letters begin at 22.75, 44.25, 65.75 and 87.25.
    const auto left = [](int i) { return 64.0 - (4 * width + 3 * gap) / 2 + i * (width + gap); };
    const auto stroke = [](const QPainterPath& line, Qt::PenCapStyle cap) {
        QPainterPathStroker stroker;
        stroker.setWidth(w);
        stroker.setCapStyle(cap);
        // Miter joins keep the corners of the P square, where outlineOf would round them.
        stroker.setJoinStyle(Qt::MiterJoin);
        return stroker.createStroke(line);
    };

    QPainterPath letters;
    // Strokes overlap, as where the stem of the T meets its bar. The default odd-even rule would
    // turn such an overlap into a hole.
    letters.setFillRule(Qt::WindingFill);
    const qreal rx = (width - w) / 2;

    qreal x = left(0) + width / 2;
    QPainterPath s;
    const QRectF upper(x - rx, top, 2 * rx, mid - top);
    const QRectF lower(x - rx, mid, 2 * rx, bottom - mid);
    s.arcMoveTo(upper, 25.0);
    // The upper bowl turns anticlockwise from 25 to 270 degrees, its lowest point. That is also
    // the top of the lower bowl, at 90 degrees, so the second arc goes on from there without a
    // joining line and turns the other way.
    s.arcTo(upper, 25.0, 245.0);
    s.arcTo(lower, 90.0, -245.0);
    letters.addPath(stroke(s, Qt::FlatCap));

    x = left(1);
    QPainterPath t;
    t.moveTo(x, top);
    t.lineTo(x + width, top);
    t.moveTo(x + width / 2, top);
    // A flat cap stops right at the end of a line, so the stem is drawn half a stroke further, to
    // 76 + 3 = 79, to reach the lower edge of the letters.
    t.lineTo(x + width / 2, bottom + w / 2);
    letters.addPath(stroke(t, Qt::FlatCap));

    x = left(2);
    QPainterPath o;
    o.addEllipse(QRectF(x + w / 2, top, width - w, bottom - top));
    letters.addPath(stroke(o, Qt::FlatCap));

    x = left(3);
    QPainterPath pee;
    const qreal stem = x + w / 2;
    const qreal bowlMid = mid + 1.0;
    pee.moveTo(stem, bottom + w / 2);
    pee.lineTo(stem, top);
    pee.lineTo(x + width / 2, top);
    const qreal bowl = width / 2 - w / 2;
    // The half ellipse starts at its top, where the line before it ended, and runs clockwise to
    // bowlMid. That is y = 65, one unit below the middle of the letter, and the next line leads
    // back to the stem.
    pee.arcTo(QRectF(x + width / 2 - bowl, top, 2 * bowl, bowlMid - top), 90.0, -180.0);
    pee.lineTo(stem, bowlMid);
    letters.addPath(stroke(pee, Qt::FlatCap));

    return letters.simplified();
}

// The smaller red octagon is painted over the white one, which leaves a white border of 58 - 50 =
// 8 units. The rim covers 1.5 of them. The gradient runs from 14 to 114, exactly the height of the
// red octagon.
void drawStop(QPainter& p)
{
    p.setPen(QPen(QColor(0x55, 0x08, 0x08), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPolygon(octagon(58.0));

    QLinearGradient fill(0, 14, 0, 114);
    fill.setColorAt(0.0, QColor(0xf2, 0x3a, 0x30));
    fill.setColorAt(1.0, QColor(0xa6, 0x08, 0x08));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPolygon(octagon(50.0));

    p.setBrush(Qt::white);
    p.drawPath(stopLettering());
}

void drawAccess(QPainter& p)
{
    // The shackle has to be drawn before the body, which hides its flat ends: the legs go down to
    // y = 66 and the body begins at 58.
    QPainterPath shackleLine;
    shackleLine.moveTo(42.0, 66.0);
    shackleLine.lineTo(42.0, 43.0);
    // The box is as wide as the distance between the legs, 86 - 42 = 44, and its leftmost point is
    // (42, 43), where the first leg ends. The arc therefore joins both legs without a step.
    shackleLine.arcTo(QRectF(42.0, 21.0, 44.0, 44.0), 180.0, -180.0);
    shackleLine.lineTo(86.0, 66.0);
    const QPainterPath shackle = outlineOf(shackleLine, 14.0, Qt::FlatCap);
    QLinearGradient steel(28, 0, 100, 0);
    steel.setColorAt(0.0, QColor(0xf0, 0xf0, 0xf0));
    steel.setColorAt(0.35, QColor(0x9a, 0x9e, 0xa4));
    steel.setColorAt(0.65, QColor(0xe4, 0xe6, 0xea));
    steel.setColorAt(1.0, QColor(0x80, 0x84, 0x8a));
    p.setPen(QPen(QColor(0x3c, 0x40, 0x46), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(steel);
    p.drawPath(shackle);

    QPainterPath body;
    body.addRoundedRect(QRectF(20.0, 58.0, 88.0, 62.0), 12.0, 12.0);
    drawEmbossed(p, body, QColor(0xff, 0xdf, 0x6a), QColor(0xd0, 0x8c, 0x00),
                 QColor(0x70, 0x48, 0x00));

    QPainterPath keyhole;
    keyhole.addEllipse(QPointF(64.0, 82.0), 9.0, 9.0);
    QPolygonF slot;
    slot << QPointF(60.0, 84.0) << QPointF(68.0, 84.0) << QPointF(71.0, 106.0)
         << QPointF(57.0, 106.0);
    keyhole.addPolygon(slot);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3a, 0x26, 0x00));
    p.drawPath(keyhole.simplified());
}

// The globe is seen from above the North Atlantic, in orthographic projection.
class Globe
{
public:
    static constexpr qreal Radius = 58.0;

    // Takes degrees and gives canvas coordinates. x points right and y up on a sphere of radius 1;
    // the last step scales both by Radius and flips y, which grows downwards on the canvas. The
    // view centre, 22 north and 46 west, gives x = y = 0 and so lands on Centre.
    QPointF project(qreal lat, qreal lon) const
    {
        const qreal phi = radians(lat);
        const qreal lambda = radians(lon - m_lon0);
        const qreal x = std::cos(phi) * std::sin(lambda);
        qreal y = std::cos(m_phi0) * std::sin(phi) - std::sin(m_phi0) * std::cos(phi) * std::cos(lambda);
        qreal xs = x;
        // The cosine of the angle between this point and the view centre: it is negative for a
        // point more than 90 degrees away, on the far half.
        const qreal facing = std::sin(m_phi0) * std::sin(phi) + std::cos(m_phi0) * std::cos(phi) * std::cos(lambda);
        if (facing < 0.0) {
            // Behind the globe: held on the rim, and the disc clip hides it.
            const qreal length = std::hypot(x, y);
            // The point exactly opposite the view centre has x = y = 0 and no direction to be
            // pushed in, so the division is skipped.
            if (length > 0.0) {
                xs /= length;
                y /= length;
            }
        }
        return Centre + QPointF(Radius * xs, -Radius * y);
    }

    // Tests the same cosine as project, but a point exactly on the rim counts as hidden here,
    // while project leaves it where it falls.
    bool visible(qreal lat, qreal lon) const
    {
        const qreal phi = radians(lat);
        const qreal lambda = radians(lon - m_lon0);
        return std::sin(m_phi0) * std::sin(phi) + std::cos(m_phi0) * std::cos(phi) * std::cos(lambda) > 0.0;
    }

    // A coastline given as (latitude, longitude) corners, with each edge followed on the sphere.
    QPainterPath outline(const std::vector<QPointF>& corners) const
    {
        QPolygonF points;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const QPointF a = corners[i];
            const QPointF b = corners[(i + 1) % corners.size()];
            // Steps stop at 5/6 because the next edge supplies the end corner, and the modulo
            // above leads the last edge back to the first. Degrees are interpolated linearly, so
            // an edge must not cross the 180 degree meridian: from 179 to -179 it would pass
            // through 0.
            for (int s = 0; s < 6; ++s) {
                const qreal t = s / 6.0;
                points << project(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t);
            }
        }
        QPainterPath path;
        path.addPolygon(points);
        path.closeSubpath();
        return path;
    }

    // A line of latitude or longitude, only where it faces the viewer.
    QPainterPath graticule(bool meridian, qreal fixed) const
    {
        QPainterPath path;
        bool drawing = false;
        // For a parallel v is the longitude. For a meridian it is halved into a latitude, so v =
        // 100 gives 50 degrees, and the clamp stops one degree short of the poles.
        for (qreal v = -180.0; v <= 180.0; v += 2.0) {
            const qreal lat = meridian ? std::clamp(v / 2.0, -89.0, 89.0) : fixed;
            const qreal lon = meridian ? fixed : v;
            if (!visible(lat, lon)) {
                // Lifts the pen, so that the next visible point starts a new piece instead of
                // being joined by a straight line across the disc.
                drawing = false;
                continue;
            }
            if (drawing)
                path.lineTo(project(lat, lon));
            else
                path.moveTo(project(lat, lon));
            drawing = true;
        }
        return path;
    }

    // The great-circle arc from a to b, as a route leg.
    QPainterPath leg(QPointF a, QPointF b) const
    {
        // Turns (latitude, longitude) in degrees into a vector of length 1, because points between
        // two places can be blended as vectors but not as angles.
        const auto unit = [](QPointF ll) {
            const qreal phi = radians(ll.x());
            const qreal lambda = radians(ll.y());
            return std::array<qreal, 3>{std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda),
                                        std::sin(phi)};
        };
        const auto u = unit(a);
        const auto v = unit(b);
        // The angle between the two places. They must be neither the same nor opposite each other,
        // since the weights below are divided by its sine.
        const qreal omega = std::acos(u[0] * v[0] + u[1] * v[1] + u[2] * v[2]);
        QPainterPath path;
        for (int s = 0; s <= 24; ++s) {
            const qreal t = s / 24.0;
            // These weights keep the blended point on the sphere and the steps equal along the
            // arc. At t = 0 they are 1 and 0, at t = 1 they are 0 and 1, so the leg begins at a
            // and ends at b.
            const qreal wa = std::sin((1.0 - t) * omega) / std::sin(omega);
            const qreal wb = std::sin(t * omega) / std::sin(omega);
            const qreal x = wa * u[0] + wb * v[0];
            const qreal y = wa * u[1] + wb * v[1];
            const qreal z = wa * u[2] + wb * v[2];
            // project takes degrees, so the vector is converted back. Using atan2 for both angles
            // makes the result independent of small errors in the vector's length.
            const QPointF point = project(degrees(std::atan2(z, std::hypot(x, y))), degrees(std::atan2(y, x)));
            if (s == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
        return path;
    }

private:
    static qreal radians(qreal d) { return d * std::numbers::pi / 180.0; }
    static qreal degrees(qreal r) { return r * 180.0 / std::numbers::pi; }

    // The view centre, in two units: the longitude is in degrees because it is subtracted before
    // the conversion, the latitude in radians because it goes straight into sines and cosines.
    qreal m_lon0 = -46.0;
    qreal m_phi0 = radians(22.0);
};

// Rough coastlines, good enough for a 128-pixel globe.
const std::vector<std::vector<QPointF>>& landmasses()
{
    // Neighbouring lands repeat the corners where they meet, such as {8, -77} for the two Americas
    // and {31, 32} for Asia and Africa, so that no sea shows between them. A ring need not repeat
    // its first corner, as outline() closes it.
    static const std::vector<std::vector<QPointF>> lands = {
        // North and Central America
        {{66, -168}, {71, -156}, {69, -135}, {70, -110}, {73, -88}, {64, -80}, {60, -64}, {52, -56}, {47, -53},
         {45, -62}, {42, -70}, {35, -76}, {30, -81}, {25, -80}, {30, -84}, {29, -90}, {27, -97}, {21, -97},
         {18, -94}, {21, -87}, {16, -88}, {15, -84}, {9, -79}, {8, -77}, {10, -85}, {15, -93}, {20, -105},
         {23, -110}, {32, -117}, {38, -123}, {48, -125}, {55, -132}, {59, -139}, {60, -147}, {57, -157},
         {55, -163}, {60, -165}},
        // South America
        {{12, -72}, {10, -62}, {5, -52}, {0, -50}, {-5, -35}, {-13, -38}, {-23, -42}, {-28, -48}, {-35, -55},
         {-39, -62}, {-42, -64}, {-50, -68}, {-55, -68}, {-53, -73}, {-45, -74}, {-37, -73}, {-30, -71},
         {-18, -70}, {-14, -76}, {-5, -81}, {0, -80}, {4, -77}, {8, -77}},
        // Greenland
        {{83, -35}, {82, -20}, {76, -19}, {70, -22}, {65, -38}, {60, -44}, {64, -52}, {70, -54}, {76, -66},
         {79, -70}, {82, -60}},
        // Europe and western Asia
        {{36, -9}, {43, -9}, {43, -2}, {46, -1}, {48, -5}, {49, 0}, {51, 2}, {53, 5}, {54, 9}, {57, 8},
         {56, 12}, {59, 5}, {63, 5}, {68, 13}, {71, 25}, {70, 40}, {67, 41}, {68, 60}, {72, 70}, {60, 80},
         {40, 80}, {25, 65}, {25, 57}, {22, 60}, {17, 55}, {13, 45}, {15, 42}, {28, 34}, {31, 32}, {36, 36},
         {36, 28}, {40, 26}, {38, 23}, {40, 20}, {45, 13}, {44, 12}, {40, 18}, {38, 16}, {41, 13}, {44, 9},
         {43, 4}, {41, 2}, {37, -1}, {36, -6}},
        // Africa
        {{37, 10}, {33, 11}, {32, 20}, {31, 32}, {22, 37}, {12, 43}, {11, 51}, {2, 45}, {-10, 40}, {-20, 35},
         {-26, 33}, {-34, 26}, {-35, 20}, {-30, 17}, {-17, 12}, {-5, 12}, {4, 9}, {5, -3}, {4, -8}, {8, -13},
         {15, -17}, {21, -17}, {28, -13}, {33, -8}, {36, -6}, {35, 0}},
        // Great Britain
        {{50, -5}, {51, 1}, {53, 0}, {55, -2}, {58, -3}, {58, -6}, {55, -6}, {53, -4}, {51, -5}},
        // Iceland
        {{64, -22}, {66, -23}, {66, -15}, {64, -14}},
    };
    return lands;
}

// What the application icon is drawn on: a painter for the PNG files, SVG text for the
// scalable icon. Both get the same shapes, pens and brushes.
class Surface
{
public:
    virtual ~Surface() = default;
    virtual void path(const QPainterPath& path, const QPen& pen, const QBrush& brush) = 0;
    virtual void ellipse(QPointF centre, qreal r, const QPen& pen, const QBrush& brush) = 0;
    // Everything drawn until unclip() is clipped to path.
    virtual void clip(const QPainterPath& path) = 0;
    // Needed once for each clip(): without it the painter would keep the clip, and the SVG text
    // would lack the end tag of its group.
    virtual void unclip() = 0;
};

class PainterSurface : public Surface
{
public:
    // Keeps a reference, so the painter must be active and outlive the surface. Each shape sets
    // its own pen and brush and leaves them set.
    explicit PainterSurface(QPainter& p) : m_p(p) {}
    void path(const QPainterPath& path, const QPen& pen, const QBrush& brush) override
    {
        m_p.setPen(pen);
        m_p.setBrush(brush);
        m_p.drawPath(path);
    }
    void ellipse(QPointF centre, qreal r, const QPen& pen, const QBrush& brush) override
    {
        m_p.setPen(pen);
        m_p.setBrush(brush);
        m_p.drawEllipse(centre, r, r);
    }
    void clip(const QPainterPath& path) override
    {
        // unclip() returns to the state saved here. A second clip() inside the first would replace
        // it on a painter but be cut by it in the SVG, so the drawing should keep to one level.
        m_p.save();
        m_p.setClipPath(path);
    }
    void unclip() override { m_p.restore(); }

private:
    QPainter& m_p;
};

// Appends elements to m_body in drawing order, since later shapes cover earlier ones in SVG too;
// document() wraps the result. Gradient definitions go into the same text when a shape first uses
// them.
class SvgSurface : public Surface
{
public:
    void path(const QPainterPath& path, const QPen& pen, const QBrush& brush) override
    {
        // SVG fills by the nonzero rule unless told otherwise, while a QPainterPath starts with
        // odd-even, so that rule has to be written out. Without a fill it has no effect.
        const QString rule = path.fillRule() == Qt::OddEvenFill && brush.style() != Qt::NoBrush
            ? QStringLiteral(" fill-rule=\"evenodd\"")
            : QString();
        // paint() may itself add a gradient definition to m_body. The right-hand side is finished
        // before the append, so the definition comes ahead of the path that refers to it.
        m_body += indent() + QStringLiteral("<path d=\"%1\"%2%3%4/>\n")
                                 .arg(pathData(path), paint(brush), rule, stroke(pen));
    }
    void ellipse(QPointF centre, qreal r, const QPen& pen, const QBrush& brush) override
    {
        m_body += indent() + QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"%3\"%4%5/>\n")
                                 .arg(number(centre.x()), number(centre.y()), number(r),
                                      paint(brush), stroke(pen));
    }
    void clip(const QPainterPath& path) override
    {
        // Clips and gradients share one counter, so a number is not used twice. In drawGlobe the
        // ocean becomes paint1, the clip clip2 and the land paint3.
        const QString id = QStringLiteral("clip%1").arg(++m_ids);
        m_body += indent() + QStringLiteral("<clipPath id=\"%1\"><path d=\"%2\"/></clipPath>\n")
                                 .arg(id, pathData(path));
        m_body += indent() + QStringLiteral("<g clip-path=\"url(#%1)\">\n").arg(id);
        ++m_depth;
    }
    void unclip() override
    {
        --m_depth;
        m_body += indent() + QStringLiteral("</g>\n");
    }

    // Call this after the last unclip(), or a group stays open. size is also the viewBox, so it
    // must be the size of the drawing units, not a wanted pixel size.
    QString document(int size) const
    {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<!-- Drawn by tools/icons/make_icons.cpp. -->\n"
                              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" "
                              "height=\"%1\" viewBox=\"0 0 %1 %1\">\n")
                   .arg(size)
            + m_body + QStringLiteral("</svg>\n");
    }

private:
    static QString number(qreal v)
    {
        // Two decimals are written and then trimmed: 0.80 becomes 0.8 and 100.00 becomes 100, as
        // the point stops the loop before the whole part. A tiny negative value such as -0.001
        // would end as -0 and is written as 0.
        QString text = QString::number(v, 'f', 2);
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
    }

    static QString pathData(const QPainterPath& path)
    {
        QStringList parts;
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            const QString point = number(e.x) + QLatin1Char(' ') + number(e.y);
            switch (e.type) {
            case QPainterPath::MoveToElement:
                parts << QStringLiteral("M") + point;
                break;
            case QPainterPath::LineToElement:
                parts << QStringLiteral("L") + point;
                break;
            // Qt stores a cubic curve as three elements: this one with the first control point,
            // then two data elements with the second control point and the end. The letter is
            // therefore written once, followed by three points. Closing a subpath has no element
            // of its own, so no Z appears.
            case QPainterPath::CurveToElement:
                parts << QStringLiteral("C") + point;
                break;
            case QPainterPath::CurveToDataElement:
                parts << point;
                break;
            }
        }
        return parts.join(QLatin1Char(' '));
    }

    static QString colour(const QColor& c) { return c.name(QColor::HexRgb); }

    // The hex colour carries no alpha, so it gets its own attribute: alpha 140 gives 0.55. An
    // opaque colour needs none, because 1 is the default.
    static QString opacity(const QString& attribute, const QColor& c)
    {
        return c.alpha() == 255 ? QString()
                                : QStringLiteral(" %1=\"%2\"").arg(attribute, number(c.alphaF()));
    }

    // A fill attribute, and the gradient it names.
    QString paint(const QBrush& brush)
    {
        if (brush.style() == Qt::NoBrush)
            return QStringLiteral(" fill=\"none\"");
        if (brush.style() == Qt::SolidPattern)
            return QStringLiteral(" fill=\"%1\"").arg(colour(brush.color()))
                + opacity(QStringLiteral("fill-opacity"), brush.color());
        // From here on the brush must hold a gradient: Qt returns null for other patterns and for
        // textures. Whatever is not radial is read as linear, so a conical gradient must not be
        // passed either.
        const QGradient* gradient = brush.gradient();
        const bool radial = gradient->type() == QGradient::RadialGradient;
        // The gradient's attributes and stops, without its id.
        QString content;
        if (radial) {
            const auto* g = static_cast<const QRadialGradient*>(gradient);
            // The text ends with the bracket that closes the start tag, so that the stops can
            // follow it directly. The linear branch does the same.
            content = QStringLiteral(" cx=\"%1\" cy=\"%2\" r=\"%3\" fx=\"%4\" fy=\"%5\">")
                          .arg(number(g->center().x()), number(g->center().y()), number(g->radius()),
                               number(g->focalPoint().x()), number(g->focalPoint().y()));
        } else {
            const auto* g = static_cast<const QLinearGradient*>(gradient);
            content = QStringLiteral(" x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\">")
                          .arg(number(g->start().x()), number(g->start().y()),
                               number(g->finalStop().x()), number(g->finalStop().y()));
        }
        for (const QGradientStop& stop : gradient->stops())
            content += QStringLiteral("<stop offset=\"%1\" stop-color=\"%2\"%3/>")
                           .arg(number(stop.first), colour(stop.second),
                                opacity(QStringLiteral("stop-opacity"), stop.second));
        // One definition for each gradient, however many shapes it fills.
        const QString element = radial ? QStringLiteral("radialGradient") : QStringLiteral("linearGradient");
        // A new key gets an empty string, which marks a gradient not yet written. The key holds
        // the element name, the geometry and the stops, so the seven land outlines share one
        // definition.
        QString& known = m_gradients[element + content];
        if (known.isEmpty()) {
            known = QStringLiteral("paint%1").arg(++m_ids);
            // userSpaceOnUse makes the coordinates drawing units, as they are for the painter. By
            // default SVG would measure them relative to the bounding box of each shape.
            m_body += indent()
                + QStringLiteral("<defs><%1 id=\"%2\" gradientUnits=\"userSpaceOnUse\"%3</%1></defs>\n")
                      .arg(element, known, content);
        }
        return QStringLiteral(" fill=\"url(#%1)\"").arg(known);
    }

    static QString stroke(const QPen& pen)
    {
        if (pen.style() == Qt::NoPen)
            return QStringLiteral(" stroke=\"none\"");
        // What Qt calls flat is butt in SVG. The coast and grid pens name no cap or join and so
        // get Qt's defaults, which come out as square and bevel.
        const QString cap = pen.capStyle() == Qt::RoundCap ? QStringLiteral("round")
            : pen.capStyle() == Qt::FlatCap                ? QStringLiteral("butt")
                                                           : QStringLiteral("square");
        const QString join = pen.joinStyle() == Qt::RoundJoin ? QStringLiteral("round")
            : pen.joinStyle() == Qt::BevelJoin                ? QStringLiteral("bevel")
                                                              : QStringLiteral("miter");
        return QStringLiteral(" stroke=\"%1\"").arg(colour(pen.color()))
            + opacity(QStringLiteral("stroke-opacity"), pen.color())
            + QStringLiteral(" stroke-width=\"%1\" stroke-linecap=\"%2\" stroke-linejoin=\"%3\"")
                  .arg(number(pen.widthF()), cap, join);
    }

    // One level for the svg element itself and one for each open clip group, two spaces each.
    QString indent() const { return QString(2 * (m_depth + 1), QLatin1Char(' ')); }

    QString m_body;
    QHash<QString, QString> m_gradients;
    int m_ids = 0;
    int m_depth = 0;
};

// The application icon at a size in pixels (the drawing is in 128 x 128 units whatever the
// size). Below 128 pixels lines are kept at least so many pixels wide, so that the rim and the
// route stay sharp at 16; the faint grid and coast lines are left out where they would be a blur.
void drawGlobe(Surface& s, int pixels = Size)
{
    // At 16 pixels one pixel is 8 units, so a rim of 3 units with a minimum of one pixel becomes 8
    // units wide. At 128 pixels and above the units given are the larger value and are kept.
    const qreal unitsPerPixel = qreal(Size) / pixels;
    const auto width = [unitsPerPixel](qreal units, qreal minimumPixels) {
        return std::max(units, minimumPixels * unitsPerPixel);
    };
    const Globe globe;
    const qreal r = Globe::Radius;
    QPainterPath disc;
    disc.addEllipse(Centre, r, r);

    // The bright spot lies up and left of the centre and the gradient reaches 58 * 1.35 = 78.3
    // units from it. The far edge of the disc, 84.9 units away, takes the last colour. The land
    // uses the same geometry, so light falls on both alike.
    QRadialGradient ocean(Centre + QPointF(-18, -20), r * 1.35);
    ocean.setColorAt(0.0, QColor(0x5c, 0xb4, 0xf0));
    ocean.setColorAt(0.6, QColor(0x1c, 0x6c, 0xc4));
    ocean.setColorAt(1.0, QColor(0x0a, 0x2c, 0x6a));
    s.path(disc, Qt::NoPen, ocean);

    // Hidden corners are held on the rim, where the coast pen would spill over the edge of the
    // disc without this clip.
    s.clip(disc);
    QRadialGradient land(Centre + QPointF(-18, -20), r * 1.35);
    land.setColorAt(0.0, QColor(0x8e, 0xd8, 0x5a));
    land.setColorAt(0.6, QColor(0x3c, 0x9a, 0x30));
    land.setColorAt(1.0, QColor(0x1a, 0x52, 0x18));
    const QPen coast = pixels >= 64 ? QPen(QColor(0x1a, 0x4a, 0x1a, 140), 0.8) : QPen(Qt::NoPen);
    for (const auto& corners : landmasses())
        s.path(globe.outline(corners), coast, land);

    if (pixels >= 48) {
        const QPen grid(QColor(255, 255, 255, 55), 1.0);
        // Stops before 180, which is the same meridian as -180: drawing it twice would make that
        // translucent line stronger than the others.
        for (qreal lon = -180.0; lon < 180.0; lon += 30.0)
            s.path(globe.graticule(true, lon), grid, Qt::NoBrush);
        for (qreal lat = -60.0; lat <= 60.0; lat += 30.0)
            s.path(globe.graticule(false, lat), grid, Qt::NoBrush);
    }

    // Light from the upper left, shade towards the lower right.
    QRadialGradient shade(Centre + QPointF(-20, -22), r * 1.6);
    shade.setColorAt(0.0, QColor(255, 255, 255, 70));
    shade.setColorAt(0.35, QColor(255, 255, 255, 0));
    shade.setColorAt(0.7, QColor(0, 0, 30, 40));
    shade.setColorAt(1.0, QColor(0, 0, 30, 150));
    // Laid over ocean, land and grid together so that they brighten and darken as one ball; it
    // must therefore follow them.
    s.path(disc, Qt::NoPen, shade);
    s.unclip();

    // Comes after unclip(), because the clip would cut away the outer half of the line.
    s.path(disc, QPen(QColor(0x06, 0x1c, 0x48), width(3.0, 1.0)), Qt::NoBrush);

    // The route: San Francisco, New York, London, Lagos.
    const std::vector<QPointF> hops = {{37.8, -122.4}, {40.7, -74}, {51.5, 0}, {6.5, 3.4}};
    QPainterPath route;
    // Writing i + 1 < size() avoids the wrap that size() - 1 has on an empty list. Each leg begins
    // its own subpath, and the dots drawn later cover the places where two legs meet.
    for (std::size_t i = 0; i + 1 < hops.size(); ++i)
        route.addPath(globe.leg(hops[i], hops[i + 1]));
    const QColor dark(0x3a, 0x26, 0x00);
    const QColor yellow(0xff, 0xe8, 0x00);
    // The yellow line on top leaves a dark edge of (9 - 5) / 2 = 2 units on both sides. At 16
    // pixels the minimums take over: 16 and 8 units, which is 2 pixels and 1.
    s.path(route, QPen(dark, width(9.0, 2.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin), Qt::NoBrush);
    s.path(route, QPen(yellow, width(5.0, 1.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin), Qt::NoBrush);
    for (const QPointF& hop : hops)
        s.ellipse(globe.project(hop.x(), hop.y()), width(6.0, 1.5), QPen(dark, width(2.5, 0.5)), yellow);
}

// Gives the globe the signature that Icon::draw needs. It keeps the default of 128 pixels at both
// scales, so the @2x file has the same line widths in units.
void drawGlobe(QPainter& p)
{
    PainterSurface surface(p);
    drawGlobe(surface);
}

struct Icon
{
    QString picture;
    QString mask;
    void (*draw)(QPainter&);
};

} // namespace

// The sizes of the application icon in the hicolor theme, besides the scalable one.
constexpr std::array<int, 7> kAppIconSizes = {16, 24, 32, 48, 64, 128, 256};

int main(int argc, char** argv)
{
    // Drawing into a QImage needs neither a display nor a GUI application object.
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);

    const QStringList args = QCoreApplication::arguments();
    // The program's own name counts as the first argument, so 2 or 3 entries mean one or two
    // folders. Wrong usage exits with 2, a failure to create or write something with 1.
    if (args.size() < 2 || args.size() > 3) {
        err << "usage: make_icons ICONS_FOLDER [HICOLOR_FOLDER]\n";
        return 2;
    }
    const QDir folder(args.at(1));
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        err << "cannot create " << folder.path() << '\n';
        return 1;
    }

    const std::vector<Icon> icons = {
        {QStringLiteral("buttonhelp"), QStringLiteral("buttonhelpmask"), drawHelp},
        {QStringLiteral("buttonstar"), QStringLiteral("buttonstarmask"), drawStar},
        {QStringLiteral("buttontick"), QStringLiteral("buttontickmask"), drawTick},
        {QStringLiteral("buttoncross"), QStringLiteral("buttoncrossmask"), drawCross},
        {QStringLiteral("iconsstop"), QStringLiteral("iconstopmask"), drawStop},
        {QStringLiteral("iconaccess"), QStringLiteral("iconaccessmask"), drawAccess},
        {QStringLiteral("buttonicon"), QStringLiteral("buttoniconmask"), drawGlobe},
    };

    int failures = 0;
    const auto save = [&](const QImage& image, const QString& path) {
        // Quality 0 asks for the strongest PNG compression; the pixels stay exact either way. A
        // failure is counted and the run goes on, so one bad path does not hold back the other
        // files.
        if (!QDir().mkpath(QFileInfo(path).path()) || !image.save(path, "PNG", 0)) {
            err << "cannot write " << path << '\n';
            ++failures;
        }
    };
    for (const Icon& icon : icons) {
        for (const int scale : {1, 2}) {
            // Picture and mask are taken from the same drawing, so their edges match pixel for
            // pixel.
            const QImage drawn = render(icon.draw, scale);
            const QString suffix = scale == 1 ? QStringLiteral(".png") : QStringLiteral("@2x.png");
            save(pictureOf(drawn), folder.filePath(icon.picture + suffix));
            save(maskOf(drawn), folder.filePath(icon.mask + suffix));
        }
    }

    // The desktop icon, the globe with real alpha: HICOLOR/NxN/apps/hopscope.png at each size
    // and HICOLOR/scalable/apps/hopscope.svg.
    if (args.size() == 3) {
        const QDir hicolor(args.at(2));
        for (const int pixels : kAppIconSizes) {
            QImage drawn(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
            drawn.fill(Qt::transparent);
            QPainter p(&drawn);
            p.setRenderHint(QPainter::Antialiasing);
            // Each size is painted afresh rather than shrunk from a larger image: for 16 pixels
            // the scale is 0.125, and drawGlobe gets the pixel count to keep its lines wide
            // enough.
            p.scale(qreal(pixels) / Size, qreal(pixels) / Size);
            PainterSurface surface(p);
            drawGlobe(surface, pixels);
            p.end();
            save(throughMask(pictureOf(drawn), maskOf(drawn)),
                 hicolor.filePath(QStringLiteral("%1x%1/apps/hopscope.png").arg(pixels)));
        }
        SvgSurface svg;
        drawGlobe(svg);
        const QString svgPath = hicolor.filePath(QStringLiteral("scalable/apps/hopscope.svg"));
        QFile file(svgPath);
        // The steps run from left to right and the first that fails skips the rest: the folder
        // must exist before the file can be opened, and write() returns -1 on an error.
        if (!QDir().mkpath(QFileInfo(svgPath).path()) || !file.open(QIODevice::WriteOnly)
            || file.write(svg.document(Size).toUtf8()) < 0) {
            err << "cannot write " << svgPath << '\n';
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
