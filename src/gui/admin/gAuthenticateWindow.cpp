#include "gAuthenticateWindow.h"

#include "gui/kit/AnchorLayout.h"
#include "gui/kit/SystemFonts.h"

#include "core/admin/AdminGlobals.h"
#include "core/admin/ShellLineQueue.h"
#include "core/admin/SudoTerminal.h"
#include "core/base/ErrorConvention.h"
#include "core/base/Log.h"
#include "core/paint/Pictures.h"
#include "core/prefs/PasswordStore.h"
#include "core/prefs/PrefsFile.h"
#include "core/process/Shell.h"
#include "gui/kit/Canvas.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>

#include <pwd.h>
#include <unistd.h>

using namespace gBrindlewickGlobals;

namespace {

QString accountName()
{
    const struct passwd* account = ::getpwuid(::geteuid());
    return account ? QString::fromLocal8Bit(account->pw_name) : QString();
}

} // namespace

gAuthenticateWindow::gAuthenticateWindow(QWidget* parent)
    : QDialog(parent)
{
    Guarded(CatchWay::Report, "A/E/O", [&] {
        createControls();
        Open();
    });
    exec();
}

gAuthenticateWindow::~gAuthenticateWindow() = default;

void gAuthenticateWindow::registerAsPasswordWindow()
{
    setAuthenticateWindow([] { gAuthenticateWindow window; });
}

void gAuthenticateWindow::createControls()
{
    setObjectName(QStringLiteral("gAuthenticateWindow"));
    setWindowTitle(QStringLiteral("Authenticate"));
    setModal(true);
    setFixedSize(430, 220);

    Canvas1 = new Canvas(this);
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    Canvas1->setGeometry(20, 20, 64, 64);
    connect(Canvas1, &Canvas::Paint, this, &gAuthenticateWindow::Canvas1_Paint);

    StaticText1 = new QLabel(this);
    StaticText1->setObjectName(QStringLiteral("StaticText1"));
    StaticText1->setGeometry(101, 20, 306, 77);
    QFont bold = SystemFonts::points(font(), 12);
    bold.setBold(true);
    StaticText1->setFont(bold);
    StaticText1->setWordWrap(true);
    StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    StaticText2 = new QLabel(QStringLiteral("Name"), this);
    StaticText2->setObjectName(QStringLiteral("StaticText2"));
    StaticText2->setGeometry(5, 110, 156, 20);
    StaticText2->setFont(SystemFonts::points(font(), 12));
    StaticText2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    EditField1 = new QLineEdit(this);
    EditField1->setObjectName(QStringLiteral("EditField1"));
    EditField1->setGeometry(167, 109, 240, 22);

    StaticText3 = new QLabel(QStringLiteral("Password"), this);
    StaticText3->setObjectName(QStringLiteral("StaticText3"));
    StaticText3->setGeometry(5, 142, 156, 20);
    StaticText3->setFont(SystemFonts::points(font(), 12));
    StaticText3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    EditField2 = new QLineEdit(this);
    EditField2->setObjectName(QStringLiteral("EditField2"));
    EditField2->setGeometry(167, 141, 240, 22);
    EditField2->setEchoMode(QLineEdit::Password);

    PushButton2 = new QPushButton(QStringLiteral("Cancel"), this);
    PushButton2->setObjectName(QStringLiteral("PushButton2"));
    PushButton2->setGeometry(167, 180, 100, 20);
    PushButton2->setAutoDefault(false);
    connect(PushButton2, &QPushButton::clicked, this, &gAuthenticateWindow::PushButton2_Action);

    PushButton1 = new QPushButton(QStringLiteral("OK"), this);
    PushButton1->setObjectName(QStringLiteral("PushButton1"));
    PushButton1->setGeometry(305, 180, 100, 20);
    PushButton1->setDefault(true);
    connect(PushButton1, &QPushButton::clicked, this, &gAuthenticateWindow::PushButton1_Action);

    // Below the buttons: why the window is still open after OK.
    StaticText4 = new QLabel(this);
    StaticText4->setObjectName(QStringLiteral("StaticText4"));
    StaticText4->setGeometry(5, 202, 420, 16);
    StaticText4->setFont(SystemFonts::small(font()));

    // The File menu's Close belongs to the main window's menu bar, which a modal window
    // keeps from its shortcut.
    auto* closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(closeShortcut, &QShortcut::activated, this, [this] { FileClose_Action(); });

    ShellClass1 = new Shell(this);
    ShellClass1->setObjectName(QStringLiteral("ShellClass1"));
    ShellClass1->Mode = Shell::Blocking;
    const QByteArray token = makePromptToken();
    m_prompt = QByteArrayLiteral("password:") + token.toLower();
    ShellClass1->setEnvironment(adminShellEnvironment(token));
    m_lines = new ShellLineQueue(*ShellClass1);
    connect(
        ShellClass1, &Shell::DataAvailable, this, &gAuthenticateWindow::ShellClass1_DataAvailable);
    connect(ShellClass1, &Shell::Completed, this, &gAuthenticateWindow::ShellClass1_Completed);
}

void gAuthenticateWindow::Open()
{
    StaticText1->setText(
        QStringLiteral("#kApplication_Name requires that you type your password.")
            .replace(QStringLiteral("#kApplication_Name"), QStringLiteral("Hopscope")));
    EditField1->setText(accountName());
    EditField2->setFocus();
    ShellClass1->Mode = Shell::Interactive;
    ShellClass1->Execute(QStringLiteral("sh"));
}

void gAuthenticateWindow::enableButtons(bool enabled)
{
    PushButton1->setEnabled(enabled);
    PushButton2->setEnabled(enabled);
}

void gAuthenticateWindow::PushButton1_Action()
{
    Guarded(CatchWay::Report, "A/PB1/A", [&] {
        // Nothing to check: an empty answer would only cost the user an attempt, and a
        // control character would act on the terminal instead of reaching sudo.
        if (EditField2->text().isEmpty() || !typeable(EditField2->text().toLocal8Bit()))
            return;
        const QString missing = sudoMissingMessage(ShellClass1->environment());
        if (!missing.isEmpty()) {
            refusedForGood(missing);
            return;
        }
        gRootPass = EditField2->text();
        m_typed = false;
        ShellClass1->ReadAll();
        // Written once the shell reads again: a sudo that was just interrupted may still
        // hold the terminal, and would take the line as a password attempt.
        m_lines->send(
            gSudo.toLocal8Bit() + QByteArrayLiteral("echo AUTHENTICATED ; sudo -k ; exit"));
        enableButtons(false);
    });
}

void gAuthenticateWindow::PushButton2_Action()
{
    Guarded(CatchWay::Ignore, "", [&] {
        result = false;
        gDoQuit = true;
        reject();
        QCoreApplication::quit();
    });
}

void gAuthenticateWindow::ShellClass1_DataAvailable()
{
    Guarded(CatchWay::Report, "A/SC1/DA", [&] {
        buffer = ShellClass1->ReadAll();
        for (qsizetype i = 0; i < buffer.count('\r') + 1; ++i) {
            QByteArray line = buffer.split('\r').value(i);
            // A terminal ends its lines with a carriage return and a line feed.
            if (line.startsWith('\n'))
                line.remove(0, 1);
            const QByteArray lower = line.toLower();
            const QString policy = sudoRefusalMessage(line);
            if (!policy.isEmpty()) {
                refusedForGood(policy);
                return;
            }
            if (lower.contains(QByteArrayLiteral("sorry, try again."))) {
                refused();
            } else if (lower.left(13) == QByteArrayLiteral("authenticated")) {
                ShellClass1->Mode = Shell::Blocking;
                ShellClass1->Write(QByteArrayLiteral("\x03"));
                ShellClass1->WriteLine(QByteArrayLiteral("sudo -k"));
                PasswordStore::instance().save(gRootPass);
                Global_WritePrefs();
                result = true;
                accept();
                return;
            } else if (lower.contains(m_prompt)) {
                buffer.clear();
                // The sudo that read the password asking again has refused it, whatever
                // words it used.
                if (m_typed && (m_reader < 0 || SudoTerminal::of(*ShellClass1).front == m_reader)) {
                    refused();
                    return;
                }
                // Only sudo's own prompt is answered, never without a password, and only
                // while sudo still waits for it.
                if (passwordKnown())
                    m_typed = typePassword(*ShellClass1, gRootPass.toLocal8Bit(), &m_reader);
            }
        }
    });
}

void gAuthenticateWindow::refused()
{
    m_typed = false;
    PasswordStore::instance().forget();
    Global_WritePrefs();
    // sudo prompts again at once: anything but the interrupt would be its next attempt. The
    // rest waits until sudo has let go of the terminal.
    m_lines->clear();
    m_lines->interrupt();
    m_lines->send(QByteArrayLiteral("sudo -k"));
    StaticText4->setText(QStringLiteral("The password was not accepted."));
    enableButtons(true);
}

void gAuthenticateWindow::refusedForGood(const QString& message)
{
    // Asking again would not help: the shell that opened the window tells the user.
    Application_Log(message);
    gSudoUnusable = message;
    result = false;
    reject();
}

void gAuthenticateWindow::ShellClass1_Completed()
{
    Guarded(CatchWay::Silent, "", [&] {
        if (result || !isVisible())
            return;
        enableButtons(true);
        EditField2->clear();
        ShellClass1->Mode = Shell::Interactive;
        if (!ShellClass1->IsRunning())
            ShellClass1->Execute(QStringLiteral("bash"), { QStringLiteral("--norc") });
        // What waited for the old shell (an OK pressed while it ended) goes to the new one.
        m_lines->flush();
    });
}

void gAuthenticateWindow::Canvas1_Paint(QPainter& g)
{
    Guarded(CatchWay::Report, "A/C1/P", [&] {
        g.drawImage(QRect(0, 0, Canvas1->width(), Canvas1->height()), Pictures::buttonicon());
    });
}

bool gAuthenticateWindow::FileClose_Action()
{
    Guarded(CatchWay::Report, "close", [&] { close(); });
    return false;
}

void gAuthenticateWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape presses the window's cancel button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (PushButton2->isEnabled())
            PushButton2->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
