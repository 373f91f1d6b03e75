#include "gCanvasButton.h"

#include "core/base/ErrorConvention.h"
#include "core/paint/Pictures.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>

using namespace gBrindlewickGlobals;

namespace {

// What a screen reader sees: a button, named and described by the widget's accessible name
// and description, that it can press; disabled when the button is, whatever the widget says.
class CanvasButtonAccessible : public QAccessibleWidget {
public:
    explicit CanvasButtonAccessible(gCanvasButton* button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const auto* button = static_cast<const gCanvasButton*>(widget());
        if (button->disabled) {
            state.disabled = true;
            state.focusable = false;
        }
        return state;
    }

    QStringList actionNames() const override
    {
        return QStringList { pressAction() } + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction())
            static_cast<gCanvasButton*>(widget())->Push();
        else
            QAccessibleWidget::doAction(actionName);
    }
};

QAccessibleInterface* canvasButtonAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("gCanvasButton") && object && object->isWidgetType())
        return new CanvasButtonAccessible(static_cast<gCanvasButton*>(object));
    return nullptr;
}

// The focus ring: 2 px, rounded, just inside the button's edge, where the pictures keep a
// margin of their own.
void drawFocusRing(QPainter& painter, const QWidget& button)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(button.palette().color(QPalette::Highlight), 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(button.rect()).adjusted(1.0, 1.0, -1.0, -1.0), 4.0, 4.0);
    painter.restore();
}

} // namespace

QCursor Hand()
{
    return QCursor(Qt::PointingHandCursor);
}

gCanvasButton::gCanvasButton(QWidget* parent)
    : QWidget(parent)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(canvasButtonAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
}

void gCanvasButton::Setup(const QImage& image, const QImage& mask, const QString& title,
    const QString& text, QLabel* captiontitle, QLabel* captiontext, QLabel* tag, bool enabled)
{
    Guarded(CatchWay::Report, "CB/M/S", [&] {
        this->image = image;
        this->mask = mask;
        thetag = text.isEmpty() ? title : text;
        setToolTip(thetag);
        setAccessibleName(title);
        setAccessibleDescription(thetag);
        image2x = Pictures::hiResOf(image);
        mask2x = Pictures::hiResOf(mask);
        this->captiontitle = captiontitle;
        this->captiontext = captiontext;
        this->title = title;
        this->text = text;
        this->tag = tag;
        disabled = !enabled;
        followDisabled();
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
        const bool changed = disabled != value;
        disabled = value;
        if (tag)
            tag->setEnabled(!value);
        followDisabled();
        if (changed) {
            QAccessible::State state;
            state.disabled = true;
            QAccessibleStateChangeEvent event(this, state);
            QAccessible::updateAccessibility(&event);
        }
        emit RefreshWindow();
    });
}

void gCanvasButton::followDisabled()
{
    // A disabled button leaves the Tab chain and passes the focus on, as Qt's own controls do.
    setFocusPolicy(disabled ? Qt::NoFocus : Qt::TabFocus);
    if (disabled && hasFocus() && !focusNextChild())
        clearFocus();
    update();
}

void gCanvasButton::SetHiRes(const QImage& image2x, const QImage& mask2x)
{
    this->image2x = image2x;
    this->mask2x = mask2x;
    update();
}

QImage gCanvasButton::composed(qreal ratio) const
{
    if (image.isNull() || mask.isNull() || width() <= 0 || height() <= 0)
        return {};
    // At one device pixel to a point the picture is made at the button's size, as it always
    // was; on a denser screen at the screen's own resolution, so that nothing is enlarged.
    const bool dense = ratio > 1.0;
    const bool twice = ratio >= 1.5 && !image2x.isNull() && !mask2x.isNull();
    const QImage& sourceImage = twice ? image2x : image;
    const QImage& sourceMask = twice ? mask2x : mask;
    const QSize size = dense ? (QSizeF(this->size()) * ratio).toSize() : this->size();
    const QImage picture = sourceImage.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_ARGB32);
    const QImage scaledMask
        = sourceMask.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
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
    if (dense)
        result.setDevicePixelRatio(ratio);
    return result;
}

void gCanvasButton::paintEvent(QPaintEvent*)
{
    Guarded(CatchWay::Report, "CB/E/P", [&] {
        QPainter painter(this);
        // The device painted on, rather than the widget's screen: a grab or a render into an
        // image of another ratio gets a picture of its own ratio.
        const QPaintEngine* engine = painter.paintEngine();
        const qreal ratio = engine && engine->paintDevice()
            ? engine->paintDevice()->devicePixelRatioF()
            : devicePixelRatioF();
        const QImage picture = composed(ratio);
        if (!picture.isNull())
            painter.drawImage(QPointF(0, 0), picture);
        if (hasFocus() && m_focusWanted)
            drawFocusRing(painter, *this);
    });
}

void gCanvasButton::Push()
{
    Guarded(CatchWay::Ignore, "", [&] {
        if (disabled)
            return;
        if (captiontitle)
            captiontitle->setText(defaulttitle);
        if (captiontext)
            captiontext->setText(defaulttext);
        emit Action();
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
        Push();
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

bool gCanvasButton::KeyDown(int key)
{
    if (disabled)
        return false;
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Push();
        return true;
    default:
        return false;
    }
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
    // Keys with a modifier are the window's shortcuts; a key held down pushes once.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (!m_focusWanted || modifiers != Qt::NoModifier) {
        event->ignore();
        return;
    }
    if (event->isAutoRepeat()) {
        const int key = event->key();
        event->setAccepted(
            !disabled && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter));
        return;
    }
    event->setAccepted(KeyDown(event->key()));
}

void gCanvasButton::focusInEvent(QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
        // The window coming back gives the focus back to a button that had it; a window that
        // opens with nothing focused hands it to its first control, and a picture button
        // does not take it that way: it goes on to the first other control, or to none, so
        // that Return and Space stay the window's, as they always were.
        if (!m_focusWanted) {
            passOnFocus();
            return;
        }
    } else {
        m_focusWanted = true;
    }
    update();
    QWidget::focusInEvent(event);
}

void gCanvasButton::passOnFocus()
{
    QWidget* top = window();
    for (QWidget* next = nextInFocusChain(); next && next != this;
         next = next->nextInFocusChain()) {
        if (qobject_cast<gCanvasButton*>(next) || next->isWindow() || !top->isAncestorOf(next))
            continue;
        if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->isVisibleTo(top)
            && !next->focusProxy()) {
            next->setFocus(Qt::ActiveWindowFocusReason);
            return;
        }
    }
    clearFocus();
}

void gCanvasButton::focusOutEvent(QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        m_focusWanted = false;
    update();
    QWidget::focusOutEvent(event);
}
