/*
 * Builds the group box, three buttons and their captions as children of the window and places them
 * through the shared AnchorLayout. Button signals are re-emitted with the button's index, so the
 * window needs one handler per event instead of one per button.
 */
#include "ButtonBar.h"

#include "gui/kit/AnchorLayout.h"
#include "gui/kit/SystemFonts.h"
#include "gui/kit/gCanvasButton.h"

#include <QGroupBox>
#include <QLabel>

ButtonBar::ButtonBar(QWidget* window, AnchorLayout* layout, const QRect& groupRect,
    Qt::Edges groupAnchors, const std::array<Slot, 3>& places)
    : QObject(window)
{
    groupBox = new QGroupBox(window);
    groupBox->setObjectName(QStringLiteral("ButtonBarGroup"));
    groupBox->setFont(SystemFonts::regular(groupBox->font()));
    layout->add(groupBox, groupRect, groupAnchors);

    for (int index = 0; index < 3; ++index) {
        const Slot& place = places[static_cast<size_t>(index)];
        auto* button = new gCanvasButton(window);
        button->setObjectName(QStringLiteral("buttons%1").arg(index));
        layout->add(button, place.button, place.anchors);
        // The index is captured by value because the loop variable is gone by the time the button
        // fires.
        connect(button, &gCanvasButton::Action, this, [this, index] { emit Action(index); });
        connect(button, &gCanvasButton::RefreshWindow, this,
            [this, index] { emit RefreshWindow(index); });

        auto* label = new QLabel(place.initialCaption, window);
        label->setObjectName(QStringLiteral("caption%1").arg(index));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setFont(SystemFonts::small(label->font()));
        // The caption shares the button's anchors, so the two move together on a resize.
        layout->add(label, place.caption, place.anchors);

        buttons[static_cast<size_t>(index)] = button;
        caption[static_cast<size_t>(index)] = label;
    }
}

void ButtonBar::open()
{
    // Kept out of the constructor, where nothing could yet be connected to the signal.
    for (int index = 0; index < 3; ++index)
        emit Open(index);
}
