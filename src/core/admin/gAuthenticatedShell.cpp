#include "gAuthenticatedShell.h"

#include "core/admin/AdminGlobals.h"
#include "core/admin/ShellLineQueue.h"
#include "core/admin/SudoTerminal.h"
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

const QByteArray kInterrupt = QByteArrayLiteral("\x03");

QString text(const QByteArray& bytes)
{
    return QString::fromLocal8Bit(bytes);
}

bool isMarker(const QByteArray& line)
{
    return gAuthenticatedShell::CheckLine(line, QByteArrayLiteral("Sorry, try again."))
        || gAuthenticatedShell::CheckLine(line, QByteArrayLiteral("AUTHENTICATED"))
        || gAuthenticatedShell::CheckLine(line, QByteArrayLiteral("DONEXT"));
}

} // namespace

gAuthenticatedShell::gAuthenticatedShell(QObject* parent)
    : Shell(parent)
{
    const QByteArray token = makePromptToken();
    m_prompt = QByteArrayLiteral("Password:") + token;
    setEnvironment(adminShellEnvironment(token));
    m_lines = new ShellLineQueue(*this);
    connect(this, &Shell::DataAvailable, this, &gAuthenticatedShell::DataAvailable_Event);
    connect(this, &Shell::Completed, this, &gAuthenticatedShell::Completed_Event);
}

gAuthenticatedShell::~gAuthenticatedShell() = default;

void gAuthenticatedShell::setShellCommand(const QString& program, const QStringList& arguments)
{
    m_program = program;
    m_arguments = arguments;
}

QByteArray gAuthenticatedShell::quietTerminalLine()
{
    return QByteArrayLiteral("stty -ixon erase undef kill undef werase undef lnext undef "
                             "rprnt undef susp undef quit undef 2>/dev/null");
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
        m_lines->flush();
        buffer.append(ReadAll());
        for (;;) {
            QByteArray line;
            while (TakeLine(buffer, line)) {
                handleLine(line);
                if (gDoQuit)
                    return;
                buffer.append(ReadAll());
            }
            if (m_failed)
                return;
            if (CheckLine(buffer, m_prompt)) {
                // True when a window has closed and the output that came meanwhile is to be
                // looked at.
                if (handlePrompt())
                    continue;
                return;
            }
            break;
        }
        for (const QByteArray& prompt : kPrompts) {
            if (CheckLine(buffer, prompt)) {
                log(QStringLiteral("%%% "), buffer);
                const QByteArray rest = std::exchange(buffer, {});
                emit GotLine(withoutPassword(rest));
                return;
            }
        }
    });
}

void gAuthenticatedShell::handleLine(const QByteArray& line)
{
    log(QStringLiteral("### "), line);
    if (m_failed)
        return;
    if (!m_authenticated) {
        const QString refusal = sudoRefusalMessage(line);
        if (!refusal.isEmpty()) {
            fail(refusal);
            return;
        }
    }
    if (!m_again.isEmpty()) {
        // What the interrupted command still prints, markers included, is not acted on.
        if (CheckLine(line, m_again)) {
            m_again.clear();
            sendAgain();
        } else if (!line.contains(m_again) && !isMarker(line)) {
            emit GotLine(withoutPassword(line));
        }
        return;
    }
    if (m_promptOwed && CheckLine(line, m_prompt)) {
        // sudo went on before its prompt was answered (it timed out, or gave up).
        interrupt(QStringLiteral("The password prompt ended before it was answered: "
                                 "the command is sent again"));
        return;
    }
    if (CheckLine(line, QByteArrayLiteral("Sorry, try again."))) {
        m_passwordTyped = false;
        refused();
        // sudo asks again, and that prompt gets the password the window gave.
        m_promptOwed = true;
    } else if (CheckLine(line, QByteArrayLiteral("AUTHENTICATED"))) {
        m_authenticated = true;
        m_passwordTyped = m_promptOwed = m_askedForPrompt = false;
        m_inFlight = InFlight::Nothing;
        if (!commandslist.isEmpty())
            sendNext();
        else
            emit ReadyToStart();
    } else if (CheckLine(line, QByteArrayLiteral("DONEXT"))) {
        m_passwordTyped = m_promptOwed = m_askedForPrompt = false;
        m_inFlight = InFlight::Nothing;
        if (!commandslist.isEmpty()) {
            sendNext();
        } else {
            m_lines->send(QByteArrayLiteral("echo ALLDONE")
                + (KillWhenDone ? gSudoKill.toLocal8Bit() : QByteArray()));
        }
    } else {
        emit GotLine(withoutPassword(line));
    }
}

bool gAuthenticatedShell::handlePrompt()
{
    if (!m_again.isEmpty()) {
        // Nobody wants a password while the shell is brought back.
        Write(kInterrupt);
        buffer.clear();
        return false;
    }
    const SudoTerminal terminal = SudoTerminal::of(*this);
    // sudo turns the echo off before it prompts. A prompt printed with the echo on is no
    // password prompt (a command printed the text): it waits for its line end as any other
    // unfinished line.
    if (!m_promptOwed && terminal.known && !terminal.passwordAwaited())
        return false;
    m_promptOwed = true;
    if (m_passwordTyped) {
        m_passwordTyped = false;
        // A new sudo of the same command line may ask anew; the one that read the password
        // asking again has refused it, whatever it printed.
        if (!terminal.known || m_typedTo < 0 || terminal.front == m_typedTo) {
            Application_Log(QStringLiteral("sudo asks again: the password was refused"));
            refused();
            if (gDoQuit || m_failed)
                return false;
            buffer.append(ReadAll());
            return true;
        }
    }
    // The keyring is read now, when sudo first wants the password of this run, and not at
    // start; the prompt stays in the buffer until the keyring has answered.
    PasswordStore& store = PasswordStore::instance();
    if (!passwordKnown() && !gDoQuit && !store.loadOnce()) {
        m_awaitingKeyring = true;
        store.whenLoaded(this, [this] {
            m_awaitingKeyring = false;
            ProcessData();
        });
        return false;
    }
    // The no-password marker is never typed: sudo would count it as a failed attempt.
    if (!passwordKnown() && !m_askedForPrompt) {
        askForPassword();
        if (gDoQuit || m_failed)
            return false;
        buffer.append(ReadAll());
        return true;
    }
    if (!buffer.endsWith(m_prompt)) {
        // Something came after the prompt: sudo no longer waits for this answer.
        interrupt(QStringLiteral("The password prompt ended before it was answered: "
                                 "the command is sent again"));
        buffer.clear();
        return false;
    }
    if (!passwordKnown()) {
        interrupt(QStringLiteral("No password: sudo interrupted, the command is sent again"));
        buffer.clear();
        return false;
    }
    qint64 reader = -1;
    const QByteArray password = gRootPass.toLocal8Bit();
    if (!typePassword(*this, password, &reader)) {
        interrupt(QStringLiteral("sudo stopped waiting before the password was typed: "
                                 "the command is sent again"));
        buffer.clear();
        return false;
    }
    Application_Log(QStringLiteral("Password sent"));
    m_typed = password;
    m_passwordTyped = true;
    m_typedTo = reader;
    m_promptOwed = m_askedForPrompt = false;
    buffer.clear();
    return false;
}

void gAuthenticatedShell::sendStartUp()
{
    m_inFlight = InFlight::StartUp;
    m_lines->send(gSudo.toLocal8Bit() + QByteArrayLiteral("echo AUTHENTICATED ; sudo -k"));
}

void gAuthenticatedShell::sendNext()
{
    const QString command = commandslist.first();
    Application_Log(command);
    m_inFlight = InFlight::Command;
    m_command = command;
    m_lines->send(command.toLocal8Bit() + QByteArrayLiteral(";echo DONEXT"));
    commandslist.removeFirst();
}

void gAuthenticatedShell::sendAgain()
{
    switch (m_inFlight) {
    case InFlight::StartUp:
        sendStartUp();
        break;
    case InFlight::Command:
        commandslist.prepend(m_command);
        sendNext();
        break;
    case InFlight::Nothing:
        break;
    }
}

void gAuthenticatedShell::refused()
{
    // A refused password is never offered again.
    PasswordStore::instance().forget();
    Global_WritePrefs();
    if (!gDoQuit)
        askForPassword();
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
    // The window found that this account may not use sudo.
    if (!gDoQuit && !gSudoUnusable.isEmpty())
        fail(gSudoUnusable);
}

void gAuthenticatedShell::interrupt(const QString& why)
{
    Application_Log(why);
    m_lines->interrupt();
    m_promptOwed = m_askedForPrompt = m_passwordTyped = false;
    // Once the shell reads again it prints this marker; all that the interrupted line still
    // prints comes before it.
    m_again = QByteArrayLiteral("AGAIN") + makePromptToken();
    m_lines->send(QByteArrayLiteral("echo ") + m_again);
}

void gAuthenticatedShell::fail(const QString& message)
{
    if (m_failed)
        return;
    m_failed = true;
    gSudoUnusable = message;
    Application_Log(message);
    m_again.clear();
    m_inFlight = InFlight::Nothing;
    if (IsRunning()) {
        m_lines->clear();
        m_lines->interrupt();
        m_lines->send(QByteArrayLiteral("exit"));
    } else {
        QTimer::singleShot(0, this, &gAuthenticatedShell::Done);
    }
    emit failed(message);
}

void gAuthenticatedShell::log(const QString& prefix, const QByteArray& line) const
{
    Application_Log(prefix + text(withoutPassword(line)));
}

QByteArray gAuthenticatedShell::withoutPassword(QByteArray line) const
{
    // Should a password ever come back from the terminal, it goes no further.
    const QByteArray current = passwordKnown() ? gRootPass.toLocal8Bit() : QByteArray();
    for (const QByteArray& secret : { m_typed, current }) {
        if (!secret.isEmpty())
            line.replace(secret, QByteArrayLiteral("********"));
    }
    return line;
}

void gAuthenticatedShell::Initialise()
{
    Guarded(CatchWay::Report, "AS/M/I", [&] {
        const QString missing
            = gSudoUnusable.isEmpty() ? sudoMissingMessage(environment()) : gSudoUnusable;
        if (!missing.isEmpty()) {
            fail(missing);
            return;
        }
        Mode = Interactive;
        Execute(m_program, m_arguments);
        m_lines->clear();
        m_lines->send(quietTerminalLine());
        sendStartUp();
    });
}

void gAuthenticatedShell::Tickle()
{
    Guarded(CatchWay::Ignore, "", [&] { m_lines->send(QByteArrayLiteral("echo DONEXT")); });
}

void gAuthenticatedShell::KillYourself()
{
    Guarded(CatchWay::Ignore, "", [&] {
        if (!IsRunning())
            return;
        // An interrupted command is not sent again.
        m_lines->clear();
        m_again.clear();
        m_inFlight = InFlight::Nothing;
        m_lines->interrupt();
        // gSudoKill begins with " ;", which sh refuses at the start of a line.
        m_lines->send(QByteArrayLiteral(":") + gSudoKill.toLocal8Bit());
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
        m_lines->clear();
        ProcessData();
        emit Done();
    });
}
