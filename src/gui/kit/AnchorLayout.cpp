/*
 * Recomputes each control's rectangle from its design rectangle and the parent's growth since
 * construction. An event filter on the parent runs apply() at every resize, so the owner need not
 * call it.
 */
#include "AnchorLayout.h"

#include <QEvent>
#include <QWidget>

AnchorLayout::AnchorLayout(QWidget* parent)
    : QObject(parent)
    , m_parent(parent)
    , m_designSize(parent->size())
{
    parent->installEventFilter(this);
}

void AnchorLayout::add(QWidget* control, const QRect& designGeometry, Qt::Edges anchors)
{
    // The closing apply() also places a control correctly when the parent has already been
    // resized.
    m_entries.append({ control, designGeometry, anchors });
    control->setGeometry(designGeometry);
    apply();
}

void AnchorLayout::apply()
{
    const int dw = m_parent->width() - m_designSize.width();
    const int dh = m_parent->height() - m_designSize.height();
    for (const Entry& entry : std::as_const(m_entries)) {
        // The guarded pointer becomes null when a control is destroyed.
        if (!entry.control)
            continue;
        QRect r = entry.design;
        const bool left = entry.anchors.testFlag(Qt::LeftEdge);
        const bool right = entry.anchors.testFlag(Qt::RightEdge);
        const bool top = entry.anchors.testFlag(Qt::TopEdge);
        const bool bottom = entry.anchors.testFlag(Qt::BottomEdge);
        // If the parent grows from 400 to 500 wide, a control anchored left and right gains 100 in
        // width, one anchored right only moves by 100, and any other stays put.
        if (left && right)
            r.setWidth(qMax(0, r.width() + dw));
        else if (right)
            r.moveLeft(r.left() + dw);
        if (top && bottom)
            r.setHeight(qMax(0, r.height() + dh));
        else if (bottom)
            r.moveTop(r.top() + dh);
        entry.control->setGeometry(r);
    }
}

bool AnchorLayout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_parent && event->type() == QEvent::Resize)
        apply();
    return QObject::eventFilter(watched, event);
}
