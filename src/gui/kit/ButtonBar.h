#pragma once

#include <QObject>
#include <QRect>

#include <array>

class AnchorLayout;
class QGroupBox;
class QLabel;
class QWidget;
class gCanvasButton;

// The row of three picture buttons along the bottom of a window, each with its caption
// label centred under it. Events of the buttons reach the window with their index.
class ButtonBar : public QObject {
    Q_OBJECT
public:
    struct Slot {
        QRect button;
        QRect caption;
        Qt::Edges anchors;
        QString initialCaption;
    };

    ButtonBar(QWidget* window, AnchorLayout* layout, const QRect& groupBox, Qt::Edges groupAnchors,
        const std::array<Slot, 3>& places);
    Q_DISABLE_COPY_MOVE(ButtonBar)

    // Raises Open once for each button, in index order.
    void open();

    QGroupBox* groupBox = nullptr;
    std::array<gCanvasButton*, 3> buttons = {};
    std::array<QLabel*, 3> caption = {};

signals:
    void Open(int index);
    void RefreshWindow(int index);
    void Action(int index);
};
