#include "gDialogWindow.h"

#include "gui/kit/AnchorLayout.h"
#include "gui/kit/SystemFonts.h"

#include "core/base/ErrorConvention.h"
#include "core/paint/Pictures.h"
#include "gui/kit/ButtonBar.h"
#include "gui/kit/Canvas.h"
#include "gui/kit/Help.h"
#include "gui/kit/gCanvasButton.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>

#include <cmath>

using namespace gBrindlewickGlobals;

namespace {

} // namespace

gDialogWindow::gDialogWindow(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("gDialogWindow"));
    setWindowTitle(QString());
    // On a window not yet shown, Qt holds the resize event back until showing, so Resized does not
    // run before Canvas1 exists.
    resize(450, 300);
    setMinimumSize(350, 300);
    setMaximumSize(32000, 32000);
    m_layout = new AnchorLayout(this);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFont(SystemFonts::points(GroupBox1->font(), 12));
    m_layout->add(GroupBox1, QRect(0, 0, 450, 195), Anchors::AllEdges);

    // The canvas is placed by Resized, not by its anchors.
    Canvas1 = new Canvas(this);
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    Canvas1->setGeometry(161, 9, 128, 128);
    connect(Canvas1, &Canvas::Paint, this, &gDialogWindow::Canvas1_Paint);

    StaticText1 = new QLabel(this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    StaticText1->setWordWrap(true);
    m_layout->add(StaticText1, QRect(10, 149, 430, 39), Anchors::AllEdges);

    // The position in this list is the index used in buttons, caption, buttons_Open and
    // buttons_Action. Each caption is centred under its picture: for OK, 330 + 120 / 2 and 366 +
    // 48 / 2 are both 390.
    m_buttonBar = new ButtonBar(this, m_layout, QRect(0, 200, 450, 100),
        Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge,
        { { { QRect(366, 210, 48, 48), QRect(330, 265, 120, 20), Anchors::RightBottom,
                QStringLiteral("OK") },
            { QRect(246, 210, 48, 48), QRect(210, 265, 120, 20), Anchors::RightBottom,
                QStringLiteral("Cancel") },
            { QRect(36, 210, 48, 48), QRect(0, 265, 120, 20), Anchors::LeftBottom,
                QStringLiteral("Show Help...") } } });
    GroupBox2 = m_buttonBar->groupBox;
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    buttons = m_buttonBar->buttons;
    caption = m_buttonBar->caption;
    connect(m_buttonBar, &ButtonBar::Open, this, &gDialogWindow::buttons_Open);
    connect(m_buttonBar, &ButtonBar::RefreshWindow, this, &gDialogWindow::buttons_RefreshWindow);
    connect(m_buttonBar, &ButtonBar::Action, this, &gDialogWindow::buttons_Action);

    // The File menu's Close, for as long as this window is in front.
    auto* close = new QAction(this);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(close, &QAction::triggered, this, &gDialogWindow::FileClose_Action);
    addAction(close);

    // buttons_Open reads buttons and caption, so both are filled and the signals connected before
    // the bar is opened.
    m_buttonBar->open();
    centreCanvas();
}

// Gives each button its pictures and title. The text is empty, so Setup uses the title as the
// tooltip; the caption goes in as the tag, which takes the title and fades with the button. No
// caption labels are passed, so hovering changes no text.
void gDialogWindow::buttons_Open(int index)
{
    Guarded(CatchWay::Ignore, "", [&] {
        gCanvasButton& button = Require(buttons[index], "button");
        switch (index) {
        case 0:
            button.Setup(gBrandingGeneric::gGoButton(), gBrandingGeneric::gGoButtonMask(),
                QStringLiteral("OK"), QString(), nullptr, nullptr, caption[0], true);
            break;
        case 1:
            button.Setup(gBrandingGeneric::gCloseButton(), gBrandingGeneric::gCloseButtonMask(),
                QStringLiteral("Cancel"), QString(), nullptr, nullptr, caption[1], true);
            break;
        case 2:
            button.Setup(Pictures::buttonhelp(), Pictures::buttonhelpmask(),
                QStringLiteral("Show Help..."), QString(), nullptr, nullptr, caption[2], true);
            break;
        default:
            break;
        }
    });
}

// Repaints the window when a button asks for it, as gCanvasButton does at the end of Disable.
void gDialogWindow::buttons_RefreshWindow(int)
{
    Guarded(CatchWay::Ignore, "", [this] { update(); });
}

void gDialogWindow::buttons_Action(int index)
{
    Guarded(CatchWay::Report, "C1/PB2/A", [&] {
        switch (index) {
        case 0:
            // Set before accept ends the modal loop, since Global_Dialog reads this field and not
            // exec's return value. The field also hides QDialog::result() within this class.
            result = true;
            accept();
            break;
        case 1:
            result = false;
            reject();
            break;
        case 2:
            // Help neither closes the dialog nor touches result.
            FS_ShowHelp(myurl);
            break;
        default:
            break;
        }
    });
}

bool gDialogWindow::FileClose_Action()
{
    return GuardedValue(CatchWay::Report, "DialogWin/MH/FC", false, [this] {
        // Closing this way leaves result at its initial false, so the caller sees the same answer
        // as for Cancel.
        close();
        return false;
    });
}

void gDialogWindow::Resized()
{
    Guarded(CatchWay::Ignore, "", [this] { centreCanvas(); });
}

void gDialogWindow::centreCanvas()
{
    // At the opening width of 450 this is 225 - 64 = 161, the position given in the constructor. A
    // width of 451 gives 161.5, cut to 161. The minimum width of 350 gives 111, so the result
    // stays positive.
    const double left = width() / 2.0 - Canvas1->width() / 2.0;
    Canvas1->move(static_cast<int>(std::trunc(left)), Canvas1->y());
}

void gDialogWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    Resized();
}

// Starts from a white square and stretches the icon over it without keeping its proportions. With
// no icon the square stays white and the mask is not used; an empty canvas gives a null image.
QImage gDialogWindow::composedIcon() const
{
    const QSize size = Canvas1->size();
    if (size.isEmpty())
        return {};
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    if (!theicon.isNull()) {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), size), theicon);
        // The painter has to let go of the picture before the mask is applied to its pixels.
        painter.end();
        if (!theiconmask.isNull())
            Pictures::applyMask(picture, theiconmask);
    }
    return picture;
}

void gDialogWindow::Canvas1_Paint(QPainter& g)
{
    Guarded(CatchWay::Ignore, "", [&] { g.drawImage(0, 0, composedIcon()); });
}

namespace gBrindlewickGlobals {

bool Global_Dialog(const QImage& icon, const QImage& iconmask, const QString& message,
    bool cancancel, const QString& url, QWidget* parent)
{
    return GuardedValue(CatchWay::Ignore, "", false, [&] {
        // A parent that goes away while the dialog is open takes the dialog with it.
        QPointer<gDialogWindow> window = new gDialogWindow(parent);
        // Deletes the window on every way out, an exception included. The return value is worked
        // out before this runs, and if the parent has already deleted the window the pointer is
        // null and nothing happens.
        const auto drop = qScopeGuard([&window] { delete window.data(); });
        window->theicon = icon;
        window->theiconmask = iconmask;
        window->StaticText1->setText(message);
        // Has to come after the constructor, where Setup enables the button. A disabled button
        // ignores pushes, but Escape and the Close shortcut still end the dialog with false.
        Require(window->buttons[1], "Cancel button").Disable(!cancancel);
        window->myurl = url;
        // Set before exec shows the window, because a change while it is visible has no effect
        // until it is hidden and shown again. With a parent, the program's unrelated windows stay
        // usable.
        window->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        window->exec();
        // A window that went away with its parent counts as not confirmed.
        return window && window->result;
    });
}

} // namespace gBrindlewickGlobals
