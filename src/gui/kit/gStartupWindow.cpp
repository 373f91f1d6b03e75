#include "gStartupWindow.h"

#include "HopscopeConfig.h"
#include "gui/kit/AnchorLayout.h"
#include "gui/kit/SystemFonts.h"

#include "core/base/ErrorConvention.h"
#include "core/base/Log.h"
#include "core/paint/Pictures.h"
#include "gui/kit/Canvas.h"

#include <QAbstractTextDocumentLayout>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTimer>

namespace gBrindlewickGlobals {

bool gDoneStartup = false;

} // namespace gBrindlewickGlobals

using namespace gBrindlewickGlobals;

namespace {

gStartupWindow::ModifierQuery g_modifierQuery;
gStartupWindow::SaveDialog g_saveDialog;

bool keyIsDown(Qt::KeyboardModifier key)
{
    if (g_modifierQuery)
        return g_modifierQuery(key);
    return QGuiApplication::queryKeyboardModifiers().testFlag(key);
}

QString askForLogFile(const QString& fileType, const QString& proposedName)
{
    if (g_saveDialog)
        return g_saveDialog(fileType, proposedName);
    QFileDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Save the log as"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setMimeTypeFilters({ fileType });
    // The log is added to the end of a file that exists; nothing is replaced.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

// Command, Control, Option and Shift, as this platform's keyboard has them.
constexpr Qt::KeyboardModifier kLogKeys[] = {
    Qt::ControlModifier,
    Qt::MetaModifier,
    Qt::AltModifier,
    Qt::ShiftModifier,
};

constexpr int kSplashMilliseconds = 3000;

// Three lines of the small font, as many as the label's 40 pixels hold.
const QString kCopyright
    = QStringLiteral("Copyright \u00a9 2005 Hopscope developers, MIT licence.<br>"
                     "IP Geolocation by <a href=\"https://db-ip.com\">DB-IP</a>. "
                     "Airports by OurAirports.<br>"
                     "AS data by RouteViews, the NRO and DB-IP.");

// The link under pos (in label's coordinates), or an empty text. The label lays its rich text
// out in a document of its own, from the top of its contents less its margin.
QString linkAt(const QLabel* label, const QPoint& pos)
{
    if (!(label->textInteractionFlags() & Qt::LinksAccessibleByMouse))
        return {};
    const auto* document = label->findChild<QTextDocument*>();
    if (!document || !document->documentLayout())
        return {};
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    const int margin = label->margin();
    const QRectF box = QRectF(label->contentsRect()).adjusted(margin, margin, -margin, -margin);
    const qreal height = layout->documentSize().height();
    qreal top = box.top();
    if (label->alignment() & Qt::AlignVCenter)
        top += qMax((box.height() - height) / 2, 0.0);
    else if (label->alignment() & Qt::AlignBottom)
        top += qMax(box.height() - height, 0.0);
    return layout->anchorAt(QPointF(pos) - QPointF(box.left(), top));
}

} // namespace

gStartupWindow::gStartupWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("gStartupWindow"));
    setFixedSize(300, 240);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);

    Canvas1 = new Canvas(this);
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    Canvas1->setGeometry(86, 10, 128, 128);
    connect(Canvas1, &Canvas::Paint, this, &gStartupWindow::Canvas1_Paint);

    StaticText1 = new QLabel(QStringLiteral("Hopscope"), this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setGeometry(5, 150, 290, 20);
    QFont title = SystemFonts::regular(StaticText1->font());
    title.setBold(true);
    StaticText1->setFont(title);
    StaticText1->setAlignment(Qt::AlignCenter);

    StaticText2 = new QLabel(QStringLiteral("Version " HOPSCOPE_VERSION), this);
    StaticText2->setObjectName(QStringLiteral("StaticText2"));
    StaticText2->setGeometry(10, 165, 280, 20);
    StaticText2->setFont(SystemFonts::small(StaticText2->font()));
    StaticText2->setAlignment(Qt::AlignCenter);

    StaticText3 = new QLabel(kCopyright, this);
    StaticText3->setObjectName(QStringLiteral("StaticText3"));
    StaticText3->setGeometry(10, 200, 280, 40);
    StaticText3->setFont(SystemFonts::small(StaticText3->font()));
    StaticText3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    StaticText3->setWordWrap(true);
    StaticText3->setTextFormat(Qt::RichText);
    StaticText3->setOpenExternalLinks(true);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(kSplashMilliseconds);
    connect(Timer1, &QTimer::timeout, this, &gStartupWindow::Timer1_Action);

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Open();
    // Counted from here rather than from the first control, so that a save dialog that is
    // still open cannot let the splash close before it has been shown.
    Timer1->start();
}

void gStartupWindow::setModifierQuery(ModifierQuery query)
{
    g_modifierQuery = std::move(query);
}

void gStartupWindow::setSaveDialog(SaveDialog dialog)
{
    g_saveDialog = std::move(dialog);
}

void gStartupWindow::Open()
{
    Guarded(CatchWay::Ignore, "", [] {
        for (const Qt::KeyboardModifier key : kLogKeys) {
            if (!keyIsDown(key))
                return;
        }
        const QString path
            = askForLogFile(QStringLiteral("text/plain"), QStringLiteral("Hopscope Logs"));
        if (path.isEmpty())
            return;
        OpenLogFile(path);
    });
}

void gStartupWindow::Timer1_Action()
{
    Guarded(CatchWay::Report, "StartupWindow/T1/A", [this] {
        if (!gDoneStartup)
            close();
    });
}

bool gStartupWindow::KeyDown(int)
{
    return GuardedValue(CatchWay::Report, "StartupWindow/E/KD", false, [this] {
        close();
        return false;
    });
}

bool gStartupWindow::MouseDown(int x, int y)
{
    return GuardedValue(CatchWay::Report, "StartupWindow/E/MD", false, [&] {
        if (onControl(QPoint(x, y)))
            return true;
        close();
        return false;
    });
}

bool gStartupWindow::onControl(const QPoint& pos) const
{
    // Controls take their own presses, except a label's links, which are followed on the
    // release and leave the press to the window; disabled controls pass theirs on too.
    for (const QWidget* widget = childAt(pos); widget && widget != this;
         widget = widget->parentWidget()) {
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            if (!linkAt(label, label->mapFrom(this, pos)).isEmpty())
                return true;
        } else if (widget->focusPolicy() != Qt::NoFocus) {
            return true;
        }
    }
    return false;
}

bool gStartupWindow::FileClose_Action()
{
    return GuardedValue(CatchWay::Report, "SW/MH/FC", false, [this] {
        close();
        return false;
    });
}

void gStartupWindow::Canvas1_Paint(QPainter& g)
{
    const QPaintEngine* engine = g.paintEngine();
    const qreal ratio = engine && engine->paintDevice() ? engine->paintDevice()->devicePixelRatioF()
                                                        : Canvas1->devicePixelRatioF();
    if (ratio >= 1.5) {
        // The icon at twice the size, masked as the 1x one is once the application has
        // given it its mask.
        QImage icon = Pictures::hiRes(u"buttonicon");
        if (!icon.isNull()) {
            if (Pictures::buttonicon().hasAlphaChannel())
                Pictures::applyMask(icon, Pictures::hiRes(u"buttoniconmask"));
            g.drawImage(QRectF(0, 0, 128, 128), icon);
            return;
        }
    }
    g.drawImage(0, 0, Pictures::buttonicon());
}

void gStartupWindow::done(int result)
{
    Timer1->stop();
    QDialog::done(result);
}

void gStartupWindow::keyPressEvent(QKeyEvent* event)
{
    // A modifier on its own is no key press: the keys that switch the log on may still be
    // held as the splash comes up.
    switch (event->key()) {
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Shift:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        event->ignore();
        return;
    default:
        break;
    }
    event->setAccepted(KeyDown(event->key()));
}

void gStartupWindow::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    event->setAccepted(MouseDown(at.x(), at.y()));
}

void gStartupWindow::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // Without a title bar the window needs an edge of its own.
    QPainter painter(this);
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
