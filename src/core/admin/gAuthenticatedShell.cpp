#include "gAuthenticatedShell.h"

#include "core/admin/AdminGlobals.h"
#include "core/base/ErrorConvention.h"
#include "core/base/Log.h"
#include "core/support/PasswordStore.h"
#include "core/support/PrefsFile.h"

#include <QTimer>

#include <array>

using namespace gBrindlewickGlobals;

namespace {

// Prompts of a disk-partitioning tool that an owner may run through the shell; like sudo's,
// they end without a line break.
const std::array<QByteArray, 6> kPrompts = {
    QByteArrayLiteral("Top level command (? for help):"),
    QByteArrayLiteral("Name of device:"),
    QByteArrayLiteral("Command (? for help):"),
    QByteArrayLiteral("Writing the map destroys what was there before"),
    QByteArrayLiteral("do you want to reinit?"),
    QByteArrayLiteral("size of 'device' is"),
};

QString text(const QByteArray& bytes)
{
    return QString::fromLocal8Bit(bytes);
}

} // namespace

gAuthenticatedShell::gAuthenticatedShell(QObject* parent)
    : Shell(parent)
{
    const QByteArray token = makePromptToken();
    m_prompt = QByteArrayLiteral("Password:") + token;
    setEnvironment(adminShellEnvironment(token));
    connect(this, &Shell::DataAvailable, this, &gAuthenticatedShell::DataAvailable_Event);
    connect(this, &Shell::Completed, this, &gAuthenticatedShell::Completed_Event);
}

void gAuthenticatedShell::setShellCommand(const QString& program, const QStringList& arguments)
{
    m_program = program;
    m_arguments = arguments;
}

bool gAuthenticatedShell::CheckLine(const QByteArray& line, const QByteArray& marker)
{
    const qsizetype at = line.indexOf(marker);
    return at == 0 || at == 1;
}

bool gAuthenticatedShell::TakeLine(QByteArray& buffer, QByteArray& line)
{
    const qsizetype end = buffer.indexOf('\r');
    if (end < 0)
        return false;
    line = buffer.left(end);
    buffer.remove(0, end + 1);
    return true;
}

void gAuthenticatedShell::ProcessData()
{
    Guarded(CatchWay::Report, "SW/M/PD", [&] {
        // While the password window is open, or the keyring is asked, the output waits; it
        // is taken in when the window has closed or the keyring has answered.
        if (gDoQuit || m_asking || m_awaitingKeyring)
            return;
        buffer.append(ReadAll());
        QByteArray line;
        while (TakeLine(buffer, line)) {
            Application_Log(QStringLiteral("### ") + text(line));
            if (CheckLine(line, QByteArrayLiteral("Sorry, try again."))) {
                refused();
            } else if (CheckLine(line, QByteArrayLiteral("AUTHENTICATED"))) {
                if (!commandslist.isEmpty())
                    sendNext();
                else
                    emit ReadyToStart();
            } else if (CheckLine(line, QByteArrayLiteral("DONEXT"))) {
                if (!commandslist.isEmpty()) {
                    sendNext();
                } else {
                    Write(QByteArrayLiteral("echo ALLDONE"));
                    WriteLine(KillWhenDone ? gSudoKill.toLocal8Bit() : QByteArray());
                }
            } else {
                emit GotLine(line);
            }
            if (gDoQuit)
                return;
            buffer.append(ReadAll());
        }
        if (CheckLine(buffer, m_prompt)) {
            answerPrompt();
            return;
        }
        for (const QByteArray& prompt : kPrompts) {
            if (CheckLine(buffer, prompt)) {
                Application_Log(QStringLiteral("%%% ") + text(buffer));
                const QByteArray rest = std::exchange(buffer, {});
                emit GotLine(rest);
                return;
            }
        }
    });
}

void gAuthenticatedShell::sendNext()
{
    const QString command = commandslist.first();
    Application_Log(command);
    WriteLine(command.toLocal8Bit() + QByteArrayLiteral(";echo DONEXT"));
    commandslist.removeFirst();
}

void gAuthenticatedShell::refused()
{
    // A refused password is never offered again.
    PasswordStore::instance().forget();
    Global_WritePrefs();
    if (!gDoQuit)
        askForPassword();
}

void gAuthenticatedShell::answerPrompt()
{
    // The keyring is read now, when sudo first wants the password of this run, and not at
    // start; the prompt stays in the buffer until the keyring has answered.
    PasswordStore& store = PasswordStore::instance();
    if (!passwordKnown() && !gDoQuit && !store.loadOnce()) {
        m_awaitingKeyring = true;
        store.whenLoaded(this, [this] {
            m_awaitingKeyring = false;
            ProcessData();
        });
        return;
    }
    // The no-password marker is never typed: sudo would count it as a failed attempt.
    if (!passwordKnown() && !m_askedForPrompt && !gDoQuit)
        askForPassword();
    if (gDoQuit)
        return;
    buffer.clear();
    m_askedForPrompt = false;
    if (!passwordKnown()) {
        // The window closed without a password: sudo is interrupted before it reads one.
        Application_Log(QStringLiteral("No password: sudo interrupted"));
        Write(QByteArrayLiteral("\x03"));
        return;
    }
    Application_Log(QStringLiteral("Password sent"));
    WriteLine(gRootPass.toLocal8Bit());
}

void gAuthenticatedShell::askForPassword()
{
    m_asking = true;
    m_askedForPrompt = true;
    try {
        if (m_openPasswordWindow)
            m_openPasswordWindow();
        else
            openAuthenticateWindow();
    } catch (...) {
        m_asking = false;
        throw;
    }
    m_asking = false;
}

void gAuthenticatedShell::Initialise()
{
    Guarded(CatchWay::Report, "AS/M/I", [&] {
        Mode = Interactive;
        Execute(m_program, m_arguments);
        WriteLine(gSudo.toLocal8Bit() + QByteArrayLiteral("echo AUTHENTICATED ; sudo -k"));
    });
}

void gAuthenticatedShell::Tickle()
{
    Guarded(CatchWay::Ignore, "", [&] { WriteLine(QByteArrayLiteral("echo DONEXT")); });
}

void gAuthenticatedShell::KillYourself()
{
    Guarded(CatchWay::Ignore, "", [&] {
        if (!IsRunning())
            return;
        Write(QByteArrayLiteral("\x03"));
        // gSudoKill begins with " ;", which sh refuses at the start of a line.
        WriteLine(QByteArrayLiteral(":") + gSudoKill.toLocal8Bit());
    });
}

void gAuthenticatedShell::DataAvailable_Event()
{
    Guarded(CatchWay::Report, "AS/E/DA", [&] { ProcessData(); });
}

void gAuthenticatedShell::Completed_Event()
{
    Guarded(CatchWay::Report, "AS/E/C", [&] {
        // The run that opened the password window, or that waits for the keyring, still
        // holds output: Done follows it.
        if (m_asking || m_awaitingKeyring) {
            QTimer::singleShot(50, this, &gAuthenticatedShell::Completed_Event);
            return;
        }
        ProcessData();
        emit Done();
    });
}
