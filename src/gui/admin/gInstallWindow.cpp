#include "gInstallWindow.h"

#include "core/admin/AdminGlobals.h"
#include "core/admin/SupportInstaller.h"
#include "core/admin/gAuthenticatedShell.h"
#include "core/base/ErrorConvention.h"
#include "core/base/Log.h"
#include "core/paint/Pictures.h"
#include "gui/admin/gAuthenticateWindow.h"
#include "gui/kit/AnchorLayout.h"
#include "gui/kit/ButtonBar.h"
#include "gui/kit/Canvas.h"
#include "gui/kit/Help.h"
#include "gui/kit/gCanvasButton.h"
#include "gui/kit/gDialogWindow.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QShortcut>

using namespace gBrindlewickGlobals;

namespace {

// Works on a copy of the label's own palette, so that nothing but the text colour changes.
QPalette darkGrey(QPalette palette)
{
    palette.setColor(QPalette::WindowText, QColor(51, 51, 51));
    return palette;
}

} // namespace

gInstallWindow::gInstallWindow(QWidget* parent)
    : QDialog(parent)
{
    Guarded(CatchWay::Report, "IW/M/IW", [&] {
        // The order matters: open() is called on the bar that createControls makes, and by then
        // the bar's signals are connected and the arrays that buttons_Open reads are filled.
        createControls();
        m_buttonBar->open();
    });
    // Runs an event loop of its own inside the constructor, until accept, reject or close ends it.
    // Whoever declares a gInstallWindow therefore waits on that declaration.
    exec();
}

gInstallWindow::~gInstallWindow() = default;

void gInstallWindow::createControls()
{
    setObjectName(QStringLiteral("gInstallWindow"));
    setWindowTitle(QStringLiteral("Install"));
    setModal(true);
    setSizeGripEnabled(true);
    resize(400, 380);
    setMinimumSize(400, 380);
    m_layout = new AnchorLayout(this);
    // The File menu's Close belongs to the main window's menu bar, which a modal window
    // keeps from its shortcut.
    auto* closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeShortcut, &QShortcut::activated, this, [this] { FileClose_Action(); });

    // Kept centred by Resized, not by the layout.
    Canvas1 = new Canvas(this);
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    // Centred for the starting width of 400: (400 - 128) / 2 = 136, the same x that Resized works
    // out.
    Canvas1->setGeometry(136, 10, 128, 128);
    connect(Canvas1, &Canvas::Paint, this, &gInstallWindow::Canvas1_Paint);

    auto* title = new QLabel(QStringLiteral("Hopscope"), this);
    title->setObjectName(QStringLiteral("rollover0"));
    QFont titleFont = title->font();
    titleFont.setPointSize(12);
    titleFont.setBold(true);
    titleFont.setUnderline(true);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    title->setPalette(darkGrey(title->palette()));
    m_layout->add(title, QRect(10, 150, 380, 20), Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);

    auto* instructions = new QLabel(
        QStringLiteral(
            "Click on the \"Start\" button to install the files necessary to run this program."),
        this);
    instructions->setObjectName(QStringLiteral("rollover1"));
    QFont small = instructions->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    instructions->setFont(small);
    instructions->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    instructions->setWordWrap(true);
    instructions->setPalette(darkGrey(instructions->palette()));
    m_layout->add(instructions, QRect(10, 170, 380, 80), Anchors::AllEdges);
    // Handed to every button's Setup in buttons_Open, so both labels must exist before the bar is
    // opened.
    rollover = { title, instructions };

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    m_layout->add(
        ProgressBar1, QRect(10, 260, 380, 12), Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);

    // In each entry the 48 wide rectangle is centred over the 120 wide one below it: 316 + 24 =
    // 280 + 60 = 340, 196 + 24 = 160 + 60 = 220 and 36 + 24 = 0 + 60 = 60. Change the two together
    // to keep them in line.
    m_buttonBar = new ButtonBar(this, m_layout, QRect(0, 280, 400, 100),
        Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge,
        { { { QRect(316, 291, 48, 48), QRect(280, 345, 120, 20), Anchors::RightBottom,
                QStringLiteral(" ") },
            { QRect(196, 291, 48, 48), QRect(160, 345, 120, 20), Anchors::RightBottom,
                QStringLiteral(" ") },
            { QRect(36, 292, 48, 48), QRect(0, 345, 120, 20), Anchors::LeftBottom,
                QStringLiteral(" ") } } });
    GroupBox2 = m_buttonBar->groupBox;
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    // Puts the box at the bottom of the stacking order, so that it does not cover the other
    // controls.
    GroupBox2->lower();
    // Copies of the bar's pointers: buttons_Open looks up both arrays by index and Install reaches
    // the Start button through them.
    buttons = m_buttonBar->buttons;
    caption = m_buttonBar->caption;
    connect(m_buttonBar, &ButtonBar::Open, this, &gInstallWindow::buttons_Open);
    connect(m_buttonBar, &ButtonBar::RefreshWindow, this, &gInstallWindow::buttons_RefreshWindow);
    connect(m_buttonBar, &ButtonBar::Action, this, &gInstallWindow::buttons_Action);

    gAuthenticatedShell1 = new gAuthenticatedShell(this);
    gAuthenticatedShell1->setObjectName(QStringLiteral("gAuthenticatedShell1"));
    gAuthenticatedShell1->KillWhenDone = true;
    gAuthenticatedShell1->Mode = gAuthenticatedShell::Blocking;
    // Declaring the window is the whole call: its constructor runs the dialog and returns once the
    // user has answered or cancelled.
    gAuthenticatedShell1->setPasswordWindow([] { gAuthenticateWindow window; });
    connect(gAuthenticatedShell1, &gAuthenticatedShell::Done, this,
        &gInstallWindow::gAuthenticatedShell1_Done);
    // Kept instead of shown at once, because gAuthenticatedShell1_Done reports it just before the
    // window closes.
    connect(gAuthenticatedShell1, &gAuthenticatedShell::failed, this,
        [this](const QString& message) { m_failure = message; });
}

void gInstallWindow::buttons_Open(int index)
{
    Guarded(CatchWay::Report, "IW/B/O", [&] {
        // An index outside 0 to 2 does not get past at(), which throws; a negative one turns into
        // a huge size_t and throws too. Adding a button means enlarging the arrays as well as the
        // switch.
        gCanvasButton& button = Require(buttons.at(static_cast<size_t>(index)), "button");
        QLabel* tag = caption.at(static_cast<size_t>(index));
        switch (index) {
        case 0:
            button.Setup(gBrandingGeneric::gGoButton(), gBrandingGeneric::gGoButtonMask(),
                QStringLiteral("Start"), QStringLiteral("Start this procedure."), rollover[0],
                rollover[1], tag, true);
            break;
        case 1:
            button.Setup(gBrandingGeneric::gCloseButton(), gBrandingGeneric::gCloseButtonMask(),
                QStringLiteral("Close"), QStringLiteral("Close this window."), rollover[0],
                rollover[1], tag, true);
            break;
        case 2:
            button.Setup(Pictures::buttonhelp(), Pictures::buttonhelpmask(),
                QStringLiteral("Show Help..."),
                QStringLiteral("Show the help files for this program."), rollover[0], rollover[1],
                tag, true);
            break;
        default:
            break;
        }
    });
}

void gInstallWindow::buttons_Action(int index)
{
    Guarded(CatchWay::Ignore, "", [&] {
        switch (index) {
        case 0:
            // With minimum and maximum both 0, QProgressBar shows a busy indicator instead of a
            // percentage, since no step here reports how far the work has come.
            ProgressBar1->setMaximum(0);
            Install();
            break;
        case 1:
            // Quitting holds even when the startup goes on after this window.
            gDoQuit = true;
            // Ends this dialog's own loop, then asks the application to end its loop too.
            reject();
            QCoreApplication::quit();
            break;
        case 2:
            FS_ShowHelp(myurl);
            break;
        default:
            break;
        }
    });
}

void gInstallWindow::buttons_RefreshWindow(int)
{
    Guarded(CatchWay::Ignore, "", [&] { update(); });
}

void gInstallWindow::Install()
{
    // A name that cannot go into a command ends the installation before anything is done,
    // and the user is told why; the program then quits, as after any failed installation.
    const QString badName = SupportInstaller::nameProblem();
    if (!badName.isEmpty()) {
        Application_Log(badName);
        tell(badName);
        reject();
        return;
    }
    Guarded(CatchWay::Report, "IW/PB1/A", [&] {
        // Start is disabled before anything else, because the window stays open until the shell is
        // done and another press would run Install again.
        Require(buttons[0], "Start button").Disable(true);
        const SupportInstaller installer;
        // The installer gets the shell's own command list to fill, and the shell is started only
        // when Install returns true.
        if (installer.Install(gAuthenticatedShell1->commandslist))
            gAuthenticatedShell1->Initialise();
        // Reached only if nothing above threw. It says nothing about the administrator commands
        // themselves: a shell that cannot run them reports that through m_failure.
        success = true;
    });
}

void gInstallWindow::gAuthenticatedShell1_Done()
{
    Guarded(CatchWay::Report, "IW/SC1/C", [&] {
        // The shell ended because sudo cannot be used: the user learns why before the
        // window goes.
        if (!m_failure.isEmpty())
            tell(m_failure);
        // Runs after a failure as well, so an accepted dialog does not prove that the commands
        // ran.
        accept();
    });
}

void gInstallWindow::tell(const QString& message)
{
    Global_Dialog(Pictures::buttonicon(), Pictures::buttoniconmask(), message, false, myurl, this);
}

void gInstallWindow::Canvas1_Paint(QPainter& g)
{
    Guarded(CatchWay::Report, "IW/C1/P", [&] { g.drawImage(0, 0, Pictures::buttonicon()); });
}

void gInstallWindow::Resized()
{
    Guarded(CatchWay::Ignore, "", [&] {
        // The canvas is still null if a resize comes before createControls has made it. At a width
        // of 500 it moves to 250 - 64 = 186, and its y stays as it was.
        if (Canvas1)
            Canvas1->move(width() / 2 - Canvas1->width() / 2, Canvas1->y());
    });
}

bool gInstallWindow::FileClose_Action()
{
    Guarded(CatchWay::Report, "close", [&] { close(); });
    // False tells Menu::dispatch that the command is not used up, so it goes on to the registered
    // handlers and the built-in commands. The shortcut ignores the value.
    return false;
}

void gInstallWindow::resizeEvent(QResizeEvent* event)
{
    // The base class handles the event first; the canvas is then placed by the new width.
    QDialog::resizeEvent(event);
    Resized();
}
