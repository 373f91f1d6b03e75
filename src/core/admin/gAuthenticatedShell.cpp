#include "gAuthenticatedShell.h"

#include "core/admin/AdminGlobals.h"
#include "core/admin/ShellLineQueue.h"
#include "core/admin/SudoTerminal.h"
#include "core/base/ErrorConvention.h"
#include "core/base/Log.h"
#include "core/prefs/PasswordStore.h"
#include "core/prefs/PrefsFile.h"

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

// Byte 3 is what Ctrl-C produces; the terminal turns it into an interrupt for the program in the
// foreground.
const QByteArray kInterrupt = QByteArrayLiteral("\x03");

QString text(const QByteArray& bytes)
{
    return QString::fromLocal8Bit(bytes);
}

} // namespace

gAuthenticatedShell::gAuthenticatedShell(QObject* parent)
    : Shell(parent)
    , m_conversation({}, &makePromptToken)
{
    // The prompt searched for and the shell's environment are built from this one token, so they
    // must change together. The conversation made in the initialiser list had no prompt yet and is
    // replaced below.
    const QByteArray token = makePromptToken();
    m_prompt = QByteArrayLiteral("Password:") + token;
    m_conversation = SudoConversation(m_prompt, &makePromptToken);
    setEnvironment(adminShellEnvironment(token));
    m_lines = new ShellLineQueue(*this);
    connect(this, &Shell::DataAvailable, this, &gAuthenticatedShell::DataAvailable_Event);
    connect(this, &Shell::Completed, this, &gAuthenticatedShell::Completed_Event);
}

gAuthenticatedShell::~gAuthenticatedShell() = default;

// Only stores the values: Initialise hands them to Execute, so a shell that is already running is
// not affected.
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
    return SudoConversation::startsWith(line, marker);
}

// With "ab\r\ncd" in buffer, line becomes "ab" and "\ncd" stays. The line feed then leads the next
// line, which is why CheckLine also accepts a marker at the second byte. Without a carriage return
// neither argument changes.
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
        if (gDoQuit || m_conversation.holdsOutput())
            return;
        m_lines->flush();
        buffer.append(ReadAll());
        for (;;) {
            QByteArray line;
            while (TakeLine(buffer, line)) {
                handleLine(line);
                if (gDoQuit)
                    return;
                // Output that arrived while the line was handled is added here, so the inner loop
                // cuts it too before any prompt is looked for.
                buffer.append(ReadAll());
            }
            if (m_conversation.failed())
                return;
            // A prompt ends without a carriage return, so it is looked for in the rest that
            // TakeLine could not cut.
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
                // Emptied before the signal goes out, so that a slot leading back into ProcessData
                // does not meet the same prompt again.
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
    perform(m_conversation.on(SudoConversation::Event::line(line)));
}

// CheckLine has found the prompt at the start of buffer; endsWith tells whether it is also the
// last thing printed. "\n" plus the prompt passes both tests, but one more byte after it makes the
// second false.
bool gAuthenticatedShell::handlePrompt()
{
    return perform(m_conversation.on(SudoConversation::Event::prompt(
        SudoTerminal::of(*this), buffer.endsWith(m_prompt), passwordKnown())));
}

// Actions run in the order given, and one of them asking to read on is enough for a true result.
bool gAuthenticatedShell::perform(const SudoConversation::Actions& actions)
{
    using Kind = SudoConversation::Action::Kind;
    bool readOn = false;
    for (const SudoConversation::Action& action : actions) {
        switch (action.kind) {
        case Kind::PassOn:
            emit GotLine(withoutPassword(action.text));
            break;
        case Kind::Authenticated:
            proceed(true);
            break;
        case Kind::CommandDone:
            proceed(false);
            break;
        case Kind::TypePassword:
            // The call stands left of the || so that it runs even when readOn is already true.
            readOn = typeThePassword() || readOn;
            break;
        case Kind::OpenWindow:
            readOn = openPasswordWindow() || readOn;
            break;
        case Kind::ReadKeyring:
            readOn = readKeyring() || readOn;
            break;
        // Enters ProcessData directly, so this works even where the result of perform is dropped,
        // as in the callback of readKeyring.
        case Kind::LookAgain:
            ProcessData();
            break;
        case Kind::ForgetPassword:
            if (!action.message.isEmpty())
                Application_Log(action.message);
            PasswordStore::instance().forget();
            Global_WritePrefs();
            break;
        case Kind::Interrupt:
            Application_Log(action.message);
            m_lines->interrupt();
            m_lines->send(QByteArrayLiteral("echo ") + action.text);
            break;
        case Kind::InterruptCharacter:
            // Written straight to the terminal: m_lines would hold it back until sh itself reads
            // again.
            Write(kInterrupt);
            break;
        case Kind::Resend:
            sendAgain();
            break;
        case Kind::Fail:
            fail(action.message);
            break;
        case Kind::DiscardOutput:
            buffer.clear();
            break;
        case Kind::ReadOn:
            buffer.append(ReadAll());
            readOn = true;
            break;
        }
    }
    return readOn;
}

// m_typed changes only after a successful write, so a failed attempt leaves the earlier password
// masked. The conversation hears of both outcomes.
bool gAuthenticatedShell::typeThePassword()
{
    qint64 reader = -1;
    const QByteArray password = gRootPass.toLocal8Bit();
    const bool typed = typePassword(*this, password, &reader);
    if (typed) {
        Application_Log(QStringLiteral("Password sent"));
        m_typed = password;
    }
    return perform(m_conversation.on(SudoConversation::Event::typed(typed, reader)));
}

bool gAuthenticatedShell::openPasswordWindow()
{
    if (!gDoQuit) {
        try {
            if (m_openPasswordWindow)
                m_openPasswordWindow();
            else
                openAuthenticateWindow();
        } catch (...) {
            // Must come before the rethrow: while holdsOutput is true, ProcessData returns at once
            // and Completed_Event keeps rescheduling itself.
            m_conversation.on(SudoConversation::Event::windowFailed());
            throw;
        }
    }
    return perform(
        m_conversation.on(SudoConversation::Event::windowClosed(gDoQuit, gSudoUnusable)));
}

// The last argument of keyringRead is false when the answer is there at once and true when it
// comes later through the callback. In the later case this returns false and the callback carries
// on.
bool gAuthenticatedShell::readKeyring()
{
    PasswordStore& store = PasswordStore::instance();
    if (gDoQuit || store.loadOnce())
        return perform(
            m_conversation.on(SudoConversation::Event::keyringRead(passwordKnown(), false)));
    store.whenLoaded(this, [this] {
        perform(m_conversation.on(SudoConversation::Event::keyringRead(passwordKnown(), true)));
    });
    return false;
}

// With two commands queued, the start-up marker sends the first, its DONEXT the second, and the
// next DONEXT the ALLDONE line. An empty queue after start-up sends nothing; the shell then waits
// for Tickle.
void gAuthenticatedShell::proceed(bool authenticated)
{
    m_inFlight = InFlight::Nothing;
    if (!commandslist.isEmpty())
        sendNext();
    else if (authenticated)
        emit ReadyToStart();
    else
        m_lines->send(QByteArrayLiteral("echo ALLDONE")
            + (KillWhenDone ? gSudoKill.toLocal8Bit() : QByteArray()));
}

void gAuthenticatedShell::sendStartUp()
{
    m_inFlight = InFlight::StartUp;
    // sudo -k drops sudo's cached approval once the marker is out, so the commands that follow
    // cannot rely on this first authentication.
    m_lines->send(gSudo.toLocal8Bit() + QByteArrayLiteral("echo AUTHENTICATED ; sudo -k"));
}

// Needs a non-empty commandslist: proceed checks for it and sendAgain puts a command back first.
// The semicolon makes DONEXT appear even when the command fails, so a failure does not stop the
// queue.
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
        // sendNext takes the front entry, so with A interrupted and B waiting the queue goes from
        // B to A, B and back to B.
        commandslist.prepend(m_command);
        sendNext();
        break;
    case InFlight::Nothing:
        break;
    }
}

void gAuthenticatedShell::fail(const QString& message)
{
    // Initialise reads this value too, so later starts fail at once without running sh while it is
    // set.
    gSudoUnusable = message;
    Application_Log(message);
    m_inFlight = InFlight::Nothing;
    if (IsRunning()) {
        m_lines->clear();
        m_lines->interrupt();
        m_lines->send(QByteArrayLiteral("exit"));
    } else {
        // Without a process no Completed_Event will come, so Done is raised from the event loop,
        // after failed has been emitted below.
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
    // Both values are masked because gRootPass may have changed since m_typed was sent. The mask
    // has eight stars whatever the password's length.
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
            perform(m_conversation.on(SudoConversation::Event::unusable(missing)));
            return;
        }
        Mode = Interactive;
        Execute(m_program, m_arguments);
        // Lines left waiting from before are dropped, so the terminal settings come first and are
        // in force before the sudo line.
        m_lines->clear();
        m_lines->send(quietTerminalLine());
        sendStartUp();
    });
}

// The marker is handled like the end of a command: proceed sends the next one, or the ALLDONE line
// if the queue is empty.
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
        m_conversation.on(SudoConversation::Event::stopped());
        // With Nothing in flight, a Resend that still arrives sends no line.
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
        if (m_conversation.holdsOutput()) {
            QTimer::singleShot(50, this, &gAuthenticatedShell::Completed_Event);
            return;
        }
        m_lines->clear();
        // Delivers the last complete lines before Done. ProcessData catches its own errors, so
        // Done follows even if one occurs there.
        ProcessData();
        emit Done();
    });
}
