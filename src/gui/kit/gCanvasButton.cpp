#include "gCanvasButton.h"

#include "core/base/ErrorConvention.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

using namespace gBrindlewickGlobals;

QCursor Hand()
{
    return QCursor(Qt::PointingHandCursor);
}

gCanvasButton::gCanvasButton(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
}

void gCanvasButton::Setup(const QImage& image, const QImage& mask, const QString& title,
    const QString& text, QLabel* captiontitle, QLabel* captiontext, QLabel* tag, bool enabled)
{
    Guarded(CatchWay::Report, "CB/M/S", [&] {
        this->image = image;
        this->mask = mask;
        thetag = text.isEmpty() ? title : text;
        setToolTip(thetag);
        this->captiontitle = captiontitle;
        this->captiontext = captiontext;
        this->title = title;
        this->text = text;
        this->tag = tag;
        disabled = !enabled;
        if (captiontitle && defaulttitle.isEmpty())
            defaulttitle = captiontitle->text();
        if (captiontext && defaulttext.isEmpty())
            defaulttext = captiontext->text();
        if (tag) {
            tag->setEnabled(enabled);
            tag->setText(title);
        }
        if (this->mask.isNull()) {
            if (this->image.isNull())
                throw std::runtime_error("a button needs a picture or a mask");
            QImage opaque(this->image.size(), QImage::Format_RGB32);
            opaque.fill(Qt::black);
            this->mask = opaque;
        }
        update();
    });
}

void gCanvasButton::Disable(bool value)
{
    Guarded(CatchWay::Ignore, "", [&] {
        disabled = value;
        if (tag)
            tag->setEnabled(!value);
        emit RefreshWindow();
    });
}

QImage gCanvasButton::composed() const
{
    if (image.isNull() || mask.isNull() || width() <= 0 || height() <= 0)
        return {};
    const QSize size = this->size();
    const QImage picture = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_ARGB32);
    const QImage scaledMask = mask.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_Grayscale8);
    // Black in the mask is opaque; a disabled button keeps a quarter of that opacity,
    // as grey 192 drawn through the mask over white would give.
    const int strength = disabled ? 255 - 192 : 255;
    QImage result(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        const QRgb* source = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        const uchar* grey = scaledMask.constScanLine(y);
        QRgb* target = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int alpha = (255 - grey[x]) * strength / 255;
            target[x] = qRgba(qRed(source[x]), qGreen(source[x]), qBlue(source[x]), alpha);
        }
    }
    return result;
}

void gCanvasButton::paintEvent(QPaintEvent*)
{
    Guarded(CatchWay::Report, "CB/E/P", [&] {
        const QImage picture = composed();
        if (picture.isNull())
            return;
        QPainter painter(this);
        painter.drawImage(0, 0, picture);
    });
}

bool gCanvasButton::MouseDown(int, int)
{
    return !disabled;
}

void gCanvasButton::MouseUp(int x, int y)
{
    Guarded(CatchWay::Ignore, "", [&] {
        if (disabled)
            return;
        if (!(x > 0 && x < width() && y > 0 && y < height()))
            return;
        if (captiontitle)
            captiontitle->setText(defaulttitle);
        if (captiontext)
            captiontext->setText(defaulttext);
        emit Action();
    });
}

void gCanvasButton::MouseEnter()
{
    Guarded(CatchWay::Report, "CB/E/ME", [&] {
        if (disabled)
            return;
        inme = true;
        if (captiontitle) {
            captiontitle->setText(title);
            captiontitle->update();
        }
        if (captiontext) {
            captiontext->setText(text);
            captiontext->update();
        }
        setCursor(Hand());
    });
}

void gCanvasButton::MouseExit()
{
    Guarded(CatchWay::Report, "CB/E/ME", [&] {
        if (disabled)
            return;
        inme = false;
        if (captiontitle)
            captiontitle->setText(defaulttitle);
        if (captiontext)
            captiontext->setText(defaulttext);
        unsetCursor();
    });
}

bool gCanvasButton::KeyDown(int)
{
    return false;
}

void gCanvasButton::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    event->setAccepted(MouseDown(at.x(), at.y()));
}

void gCanvasButton::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    MouseUp(at.x(), at.y());
}

void gCanvasButton::enterEvent(QEnterEvent*)
{
    MouseEnter();
}

void gCanvasButton::leaveEvent(QEvent*)
{
    MouseExit();
}

void gCanvasButton::keyPressEvent(QKeyEvent* event)
{
    event->setAccepted(KeyDown(event->key()));
}
