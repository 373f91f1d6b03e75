#include "MapNavigation.h"

#include "core/paint/MapViewPainting.h"
#include "gui/kit/Canvas.h"

#include <QCursor>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

MapNavigation::MapNavigation(Canvas* canvas, QScrollBar* pan, QObject* parent)
    : QObject(parent)
    , m_canvas(canvas)
    , m_pan(pan)
{
    m_view.setPanValue(pan->value());
    // The canvas takes the focus on a click, so its keys never type into the address field.
    canvas->setFocusPolicy(Qt::ClickFocus);
    canvas->setMouseTracking(true);
    canvas->installEventFilter(this);
    connect(pan, &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_following)
            m_view.setPanValue(value);
    });
    const auto shortcut = [this](QKeySequence keys, auto action) {
        auto* key = new QShortcut(keys, m_canvas, nullptr, nullptr, Qt::WidgetShortcut);
        connect(key, &QShortcut::activated, this, action);
    };
    for (const int key : { int(Qt::Key_Plus), int(Qt::Key_Equal) })
        shortcut(QKeySequence(key), [this] { zoomBy(kWheelStep * kWheelStep); });
    shortcut(QKeySequence(Qt::Key_Minus), [this] { zoomBy(1 / (kWheelStep * kWheelStep)); });
    shortcut(QKeySequence(Qt::Key_0), [this] { resetZoom(); });
}

void MapNavigation::setView(const MapView& view)
{
    m_view = view;
    changed();
}

void MapNavigation::zoomBy(double factor, std::optional<QPointF> at)
{
    if (!at) {
        const QPoint pointer = m_canvas->mapFromGlobal(QCursor::pos());
        at = m_canvas->rect().contains(pointer) ? QPointF(pointer)
                                                : QRectF(m_canvas->rect()).center();
    }
    m_view.zoomAround(*at, factor, m_canvas->size());
    changed();
}

void MapNavigation::resetZoom()
{
    m_view.zoom = 1.0;
    m_view.setPanValue(m_view.panValue());
    m_view.top = 0.0;
    changed();
}

void MapNavigation::changed()
{
    m_following = true;
    m_pan->setValue(m_view.panValue());
    m_following = false;
    m_canvas->update();
}

int MapNavigation::markerAt(QPointF point) const
{
    return MapViewPainting::markerAt(m_markers, point, m_view, m_canvas->size());
}

bool MapNavigation::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_canvas)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const int marker = markerAt(mouse->position());
        if (marker >= 0) {
            emit markerClicked(m_markers.at(marker).row);
            return true;
        }
        m_dragFrom = mouse->position();
        m_canvas->setCursor(Qt::ClosedHandCursor);
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_dragFrom || !(mouse->buttons() & Qt::LeftButton))
            break;
        const MapView before = m_view;
        m_view.dragBy(mouse->position() - *m_dragFrom, m_canvas->size());
        if (before.isHalfSizeStrip()) {
            // The strip moves in whole steps of the pan bar: what the pointer went beyond
            // them counts towards the next.
            const double step = m_view.worldWidth(m_canvas->size()) * MapView::kPanStep;
            m_dragFrom = *m_dragFrom - QPointF((m_view.panValue() - before.panValue()) * step, 0);
        } else {
            m_dragFrom = mouse->position();
        }
        if (m_view != before)
            changed();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (m_dragFrom) {
            m_dragFrom.reset();
            m_canvas->unsetCursor();
            return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        resetZoom();
        return true;
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const double notches = wheel->angleDelta().y() / 120.0;
        if (notches != 0)
            zoomBy(std::pow(kWheelStep, notches), wheel->position());
        return true;
    }
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const int marker = markerAt(help->pos());
        if (marker >= 0 && m_details)
            QToolTip::showText(help->globalPos(), m_details(m_markers.at(marker).row), m_canvas);
        else
            QToolTip::hideText();
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
