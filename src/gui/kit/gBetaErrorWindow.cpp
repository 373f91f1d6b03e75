#include "gBetaErrorWindow.h"

#include "HopscopeConfig.h"

#include "gui/kit/AnchorLayout.h"
#include "gui/kit/SystemFonts.h"

#include "core/base/ErrorConvention.h"
#include "core/paint/Pictures.h"
#include "gui/kit/Canvas.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

using namespace gBrindlewickGlobals;

namespace gBrindlewickGlobals {

// The header's extern declaration must be seen before this line: a const pointer at namespace
// scope would otherwise be private to this source file.
const char* const kSupportMailAddress = HOPSCOPE_SUPPORT_MAIL_ADDRESS;

} // namespace gBrindlewickGlobals

namespace {

// A QPointer turns null by itself when the window is deleted, whoever deletes it, so report and
// current never see a stale address.
QPointer<gBetaErrorWindow> g_window;

} // namespace

gBetaErrorWindow::gBetaErrorWindow(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("gBetaErrorWindow"));
    setWindowTitle(QStringLiteral("Beta Error"));
    setFixedSize(300, 158);

    Canvas1 = new Canvas(this);
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    Canvas1->setGeometry(5, 5, 128, 128);
    connect(Canvas1, &Canvas::Paint, this, &gBetaErrorWindow::Canvas1_Paint);

    StaticText1 = new QLabel(QStringLiteral(" "), this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setGeometry(145, 5, 150, 100);
    StaticText1->setFont(SystemFonts::small(StaticText1->font()));
    StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticText1->setWordWrap(true);

    PushButton2 = new QPushButton(QStringLiteral("Continue"), this);
    PushButton2->setObjectName(QStringLiteral("PushButton2"));
    PushButton2->setGeometry(145, 110, 80, 20);
    PushButton2->setFont(SystemFonts::pixels(PushButton2->font(), 12));
    // Without this, the button would become the dialog's default whenever it had the focus, and
    // Return would no longer mean Quit.
    PushButton2->setAutoDefault(false);
    connect(PushButton2, &QPushButton::clicked, this, &gBetaErrorWindow::PushButton2_Action);

    PushButton1 = new QPushButton(QStringLiteral("Quit"), this);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    PushButton1->setGeometry(240, 110, 55, 20);
    PushButton1->setFont(SystemFonts::pixels(PushButton1->font(), 12));
    PushButton1->setDefault(true);
    connect(PushButton1, &QPushButton::clicked, this, &gBetaErrorWindow::PushButton1_Action);

    StaticText2 = new QLabel(QStringLiteral("eMail"), this);
    StaticText2->setObjectName(QStringLiteral("StaticText2"));
    StaticText2->setGeometry(5, 136, 290, 20);
    // The underline and the colour are set on copies of the label's own font and palette, so its
    // other font and palette settings stay as they were.
    QFont link = SystemFonts::small(StaticText2->font());
    link.setUnderline(true);
    StaticText2->setFont(link);
    QPalette blue = StaticText2->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 4, 126));
    StaticText2->setPalette(blue);
    StaticText2->setAlignment(Qt::AlignCenter);
    StaticText2->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so its mouse presses are picked up in eventFilter.
    StaticText2->installEventFilter(this);

    // The File menu's Close, for as long as this window is in front.
    auto* close = new QAction(this);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(close, &QAction::triggered, this, &gBetaErrorWindow::FileClose_Action);
    addAction(close);
}

void gBetaErrorWindow::install()
{
    // Only the static function is handed over; no window exists until the first report.
    setBetaErrorWindow(&gBetaErrorWindow::report);
}

gBetaErrorWindow* gBetaErrorWindow::current()
{
    return g_window;
}

void gBetaErrorWindow::report(const QString& locationtag)
{
    // Taken before the window is made, because afterwards g_window is set in both cases and the
    // first caller could not be told from a later one.
    const bool opening = !g_window;
    if (opening)
        g_window = new gBetaErrorWindow;
    // A later report overwrites the tag, so a mail sent after it names the newest error and not
    // the first.
    g_window->msg = locationtag;
    // The report's line break is a carriage return where that is the platform's; a label
    // here breaks lines at a line feed.
    g_window->StaticText1->setText(
        QStringLiteral("Hopscope has had an unexpected error occur: ") + QChar(10) + locationtag);
    if (opening) {
        g_window->exec();
        // Only the call that created the window deletes it. If it has already gone, data() is null
        // and the delete does nothing.
        delete g_window.data();
        return;
    }
    // A report from a handler that runs while the window is open: this caller waits for the
    // same close as the first.
    QEventLoop wait;
    connect(g_window, &QDialog::finished, &wait, &QEventLoop::quit);
    // Covers a window deleted without finishing, which would otherwise leave this loop running for
    // good.
    connect(g_window, &QObject::destroyed, &wait, &QEventLoop::quit);
    wait.exec();
}

QUrl gBetaErrorWindow::mailUrl(const QString& locationtag)
{
    // The subject is percent-encoded: a blank or a colon as it stands makes no valid URL.
    const QString subject = QStringLiteral("Hopscope Error Report: ") + locationtag;
    // The encoded text is plain ASCII, so fromLatin1 loses nothing. The tag CB/E/P gives the
    // subject Hopscope%20Error%20Report%3A%20CB%2FE%2FP. StrictMode makes a malformed address
    // yield an invalid URL rather than a repaired one.
    return QUrl(QStringLiteral("mailto:") + QString::fromUtf8(kSupportMailAddress)
            + QStringLiteral("?subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject)),
        QUrl::StrictMode);
}

void gBetaErrorWindow::Canvas1_Paint(QPainter& g)
{
    Guarded(CatchWay::Report, "Application_BetaErrorWindow/C1/P",
        [&] { g.drawImage(0, 0, Pictures::buttonicon()); });
}

void gBetaErrorWindow::PushButton1_Action()
{
    Guarded(CatchWay::Ignore, "", [] { QCoreApplication::quit(); });
}

void gBetaErrorWindow::PushButton2_Action()
{
    Guarded(CatchWay::Report, "Application_BetaErrorWindow/PB2/A", [this] { close(); });
}

bool gBetaErrorWindow::StaticText2_MouseDown(int, int)
{
    return GuardedValue(CatchWay::Report, "Application_BetaErrorWindow/ST2/MD", false, [this] {
        QDesktopServices::openUrl(mailUrl(msg));
        // False lets the press go on to the label, as eventFilter returns this value to Qt.
        return false;
    });
}

bool gBetaErrorWindow::FileClose_Action()
{
    return GuardedValue(CatchWay::Report, "Application_BetaErrorWindow/MH/FC", false, [this] {
        close();
        return false;
    });
}

bool gBetaErrorWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == StaticText2 && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        const QPoint at = press->position().toPoint();
        return StaticText2_MouseDown(at.x(), at.y());
    }
    return QDialog::eventFilter(watched, event);
}

void gBetaErrorWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape is Continue's key, and does what Continue does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        PushButton2->click();
        return;
    }
    // Return gets here and presses the default button, Quit.
    QDialog::keyPressEvent(event);
}
