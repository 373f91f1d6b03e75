#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;

// The anchorings the windows use most.
namespace Anchors {
inline constexpr Qt::Edges LeftBottom = Qt::LeftEdge | Qt::BottomEdge;
inline constexpr Qt::Edges RightBottom = Qt::RightEdge | Qt::BottomEdge;
inline constexpr Qt::Edges AllEdges = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge;
} // namespace Anchors

// Keeps controls at fixed distances from the edges of their parent that they are anchored
// to, as the parent is resized; a control anchored to two opposite edges stretches.
class AnchorLayout : public QObject {
    Q_OBJECT
public:
    // The parent's size now is the size the positions given to add() were laid out for.
    explicit AnchorLayout(QWidget* parent);
    Q_DISABLE_COPY_MOVE(AnchorLayout)

    void add(QWidget* control, const QRect& designGeometry, Qt::Edges anchors);
    void apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> control;
        QRect design;
        Qt::Edges anchors;
    };
    QWidget* m_parent;
    QSize m_designSize;
    QList<Entry> m_entries;
};
