#include "SudoConversation.h"

#include "core/admin/AdminGlobals.h"

#include <utility>

namespace {

using Action = SudoConversation::Action;

const QByteArray kSorry = QByteArrayLiteral("Sorry, try again.");
const QByteArray kAuthenticated = QByteArrayLiteral("AUTHENTICATED");
const QByteArray kDoneNext = QByteArrayLiteral("DONEXT");

bool isMarker(const QByteArray& line)
{
    return SudoConversation::startsWith(line, kSorry)
        || SudoConversation::startsWith(line, kAuthenticated)
        || SudoConversation::startsWith(line, kDoneNext);
}

void add(SudoConversation::Actions& actions, Action::Kind kind, const QByteArray& text = {},
    const QString& message = {})
{
    actions.push_back({ kind, text, message });
}

QString promptEnded()
{
    return QStringLiteral("The password prompt ended before it was answered: "
                          "the command is sent again");
}

} // namespace

SudoConversation::Event SudoConversation::Event::line(const QByteArray& text)
{
    Event event;
    event.kind = Kind::Line;
    event.text = text;
    return event;
}

SudoConversation::Event SudoConversation::Event::prompt(
    const SudoTerminal& terminal, bool atEnd, bool passwordKnown)
{
    Event event;
    event.kind = Kind::Prompt;
    event.terminal = terminal;
    event.atEnd = atEnd;
    event.passwordKnown = passwordKnown;
    return event;
}

SudoConversation::Event SudoConversation::Event::keyringRead(bool passwordKnown, bool waited)
{
    Event event;
    event.kind = Kind::KeyringRead;
    event.passwordKnown = passwordKnown;
    event.waited = waited;
    return event;
}

SudoConversation::Event SudoConversation::Event::windowClosed(
    bool quitting, const QString& unusable)
{
    Event event;
    event.kind = Kind::WindowClosed;
    event.quitting = quitting;
    event.message = unusable;
    return event;
}

SudoConversation::Event SudoConversation::Event::windowFailed()
{
    Event event;
    event.kind = Kind::WindowFailed;
    return event;
}

SudoConversation::Event SudoConversation::Event::typed(bool ok, qint64 reader)
{
    Event event;
    event.kind = Kind::Typed;
    event.ok = ok;
    event.reader = reader;
    return event;
}

SudoConversation::Event SudoConversation::Event::unusable(const QString& message)
{
    Event event;
    event.kind = Kind::Unusable;
    event.message = message;
    return event;
}

SudoConversation::Event SudoConversation::Event::stopped()
{
    Event event;
    event.kind = Kind::Stopped;
    return event;
}

SudoConversation::SudoConversation(const QByteArray& prompt, std::function<QByteArray()> makeToken)
    : m_prompt(prompt)
    , m_makeToken(std::move(makeToken))
{
}

bool SudoConversation::startsWith(const QByteArray& line, const QByteArray& marker)
{
    const qsizetype at = line.indexOf(marker);
    return at == 0 || at == 1;
}

SudoConversation::Actions SudoConversation::on(const Event& event)
{
    Actions actions;
    switch (event.kind) {
    case Event::Kind::Line:
        onLine(event.text, actions);
        break;
    case Event::Kind::Prompt:
        onPrompt(event, actions);
        break;
    case Event::Kind::KeyringRead:
        m_hold = Hold::Nothing;
        // Output that came while the keyring was asked may have ended the prompt.
        if (event.waited)
            add(actions, Action::Kind::LookAgain);
        else
            answerPrompt(event.passwordKnown, actions);
        break;
    case Event::Kind::WindowClosed:
        onWindowClosed(event, actions);
        break;
    case Event::Kind::WindowFailed:
        m_hold = Hold::Nothing;
        break;
    case Event::Kind::Typed:
        onTyped(event, actions);
        break;
    case Event::Kind::Unusable:
        fail(event.message, actions);
        break;
    case Event::Kind::Stopped:
        m_again.clear();
        break;
    }
    return actions;
}

void SudoConversation::onLine(const QByteArray& line, Actions& actions)
{
    if (m_failed)
        return;
    if (!m_authenticated) {
        const QString refusal = gBrindlewickGlobals::sudoRefusalMessage(line);
        if (!refusal.isEmpty()) {
            fail(refusal, actions);
            return;
        }
    }
    if (!m_again.isEmpty()) {
        // What the interrupted command still prints, markers included, is not acted on.
        if (startsWith(line, m_again)) {
            m_again.clear();
            add(actions, Action::Kind::Resend);
        } else if (!line.contains(m_again) && !isMarker(line)) {
            add(actions, Action::Kind::PassOn, line);
        }
        return;
    }
    if (m_promptOwed && startsWith(line, m_prompt)) {
        // sudo went on before its prompt was answered (it timed out, or gave up).
        interrupt(promptEnded(), actions);
        return;
    }
    if (startsWith(line, kSorry)) {
        m_passwordTyped = false;
        // sudo asks again, and that prompt gets the password the window gave.
        refuse({}, AskedBy::Line, actions);
    } else if (startsWith(line, kAuthenticated)) {
        m_authenticated = true;
        markerCame();
        add(actions, Action::Kind::Authenticated);
    } else if (startsWith(line, kDoneNext)) {
        markerCame();
        add(actions, Action::Kind::CommandDone);
    } else {
        add(actions, Action::Kind::PassOn, line);
    }
}

void SudoConversation::onPrompt(const Event& event, Actions& actions)
{
    if (!m_again.isEmpty()) {
        // Nobody wants a password while the shell is brought back.
        add(actions, Action::Kind::InterruptCharacter);
        add(actions, Action::Kind::DiscardOutput);
        return;
    }
    const SudoTerminal& terminal = event.terminal;
    // sudo turns the echo off before it prompts. A prompt printed with the echo on is no
    // password prompt (a command printed the text): it waits for its line end as any other
    // unfinished line.
    if (!m_promptOwed && terminal.known && !terminal.passwordAwaited())
        return;
    m_promptOwed = true;
    m_promptAtEnd = event.atEnd;
    if (m_passwordTyped) {
        m_passwordTyped = false;
        // A new sudo of the same command line may ask anew; the one that read the password
        // asking again has refused it, whatever it printed.
        if (!terminal.known || m_typedTo < 0 || terminal.front == m_typedTo) {
            refuse(QStringLiteral("sudo asks again: the password was refused"), AskedBy::Prompt,
                actions);
            return;
        }
    }
    // The keyring is read when sudo first wants the password of this run, and not at start;
    // the prompt stays in the output until the keyring has answered.
    if (!event.passwordKnown) {
        m_hold = Hold::Keyring;
        add(actions, Action::Kind::ReadKeyring);
        return;
    }
    answerPrompt(true, actions);
}

void SudoConversation::answerPrompt(bool passwordKnown, Actions& actions)
{
    // The no-password marker is never typed: sudo would count it as a failed attempt.
    if (!passwordKnown && !m_askedForPrompt) {
        askForPassword(AskedBy::Prompt, actions);
        return;
    }
    if (!m_promptAtEnd) {
        // Something came after the prompt: sudo no longer waits for this answer.
        interrupt(promptEnded(), actions);
        add(actions, Action::Kind::DiscardOutput);
        return;
    }
    if (!passwordKnown) {
        interrupt(
            QStringLiteral("No password: sudo interrupted, the command is sent again"), actions);
        add(actions, Action::Kind::DiscardOutput);
        return;
    }
    add(actions, Action::Kind::TypePassword);
}

void SudoConversation::onWindowClosed(const Event& event, Actions& actions)
{
    m_hold = Hold::Nothing;
    // The window found that this account may not use sudo.
    if (!event.quitting && !event.message.isEmpty())
        fail(event.message, actions);
    if (m_askedBy == AskedBy::Line)
        m_promptOwed = true;
    else if (!event.quitting && !m_failed)
        add(actions, Action::Kind::ReadOn);
}

void SudoConversation::onTyped(const Event& event, Actions& actions)
{
    if (!event.ok) {
        interrupt(QStringLiteral("sudo stopped waiting before the password was typed: "
                                 "the command is sent again"),
            actions);
        add(actions, Action::Kind::DiscardOutput);
        return;
    }
    m_passwordTyped = true;
    m_typedTo = event.reader;
    m_promptOwed = m_askedForPrompt = false;
    add(actions, Action::Kind::DiscardOutput);
}

void SudoConversation::refuse(const QString& why, AskedBy askedBy, Actions& actions)
{
    // A refused password is never offered again.
    add(actions, Action::Kind::ForgetPassword, {}, why);
    askForPassword(askedBy, actions);
}

void SudoConversation::askForPassword(AskedBy askedBy, Actions& actions)
{
    m_hold = Hold::Window;
    m_askedBy = askedBy;
    m_askedForPrompt = true;
    add(actions, Action::Kind::OpenWindow);
}

void SudoConversation::interrupt(const QString& why, Actions& actions)
{
    m_promptOwed = m_askedForPrompt = m_passwordTyped = false;
    // Once the shell reads again it prints this marker; all that the interrupted line still
    // prints comes before it.
    m_again = QByteArrayLiteral("AGAIN") + m_makeToken();
    add(actions, Action::Kind::Interrupt, m_again, why);
}

void SudoConversation::fail(const QString& message, Actions& actions)
{
    if (m_failed)
        return;
    m_failed = true;
    m_again.clear();
    add(actions, Action::Kind::Fail, {}, message);
}

void SudoConversation::markerCame()
{
    m_passwordTyped = m_promptOwed = m_askedForPrompt = false;
}
