#pragma once

#include "core/admin/SudoTerminal.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// The decisions of the administrator shell's talk with sudo: what a line or a prompt means,
// when the password is typed, when a command is interrupted and sent again, when the shell
// gives up. It holds no process and writes nothing: an event goes in, the actions come out,
// and the shell carries them out in order. An action that needs an answer (typing the
// password, the window, the keyring) comes last, and its answer is the next event.
class SudoConversation {
public:
    struct Event {
        enum class Kind {
            // A complete output line.
            Line,
            // The unfinished rest of the output begins with the prompt.
            Prompt,
            // The keyring has answered ReadKeyring.
            KeyringRead,
            // The password window has closed.
            WindowClosed,
            // The password window ended by an error: it is no longer open, nothing more.
            WindowFailed,
            // What came of TypePassword.
            Typed,
            // sudo cannot be used at all (there is none).
            Unusable,
            // The owner ends the shell: an interrupted command is not sent again.
            Stopped,
        };

        static Event line(const QByteArray& text);
        // atEnd: nothing came after the prompt. passwordKnown: a password that can be typed.
        static Event prompt(const SudoTerminal& terminal, bool atEnd, bool passwordKnown);
        // waited: the output was held until the keyring answered, and is to be looked at anew.
        static Event keyringRead(bool passwordKnown, bool waited);
        // unusable: why the window found that this account may not use sudo, or empty.
        static Event windowClosed(bool quitting, const QString& unusable = {});
        static Event windowFailed();
        // reader: the process group that read the password.
        static Event typed(bool ok, qint64 reader = -1);
        static Event unusable(const QString& message);
        static Event stopped();

        Kind kind = Kind::Line;
        QByteArray text;
        QString message;
        SudoTerminal terminal;
        bool atEnd = true;
        bool passwordKnown = false;
        bool waited = false;
        bool quitting = false;
        bool ok = false;
        qint64 reader = -1;
    };

    struct Action {
        enum class Kind {
            // Give the owner this line (text).
            PassOn,
            // sudo accepted: start the queue.
            Authenticated,
            // The command in flight has ended: send the next.
            CommandDone,
            // Type the password, if sudo still waits; answered by Typed.
            TypePassword,
            // Open the password window; answered by WindowClosed (or WindowFailed).
            OpenWindow,
            // Ask the keyring for the password; answered by KeyringRead.
            ReadKeyring,
            // Look at the output anew, from the start.
            LookAgain,
            // The password was refused: never offer it again (message, if any, for the log).
            ForgetPassword,
            // Interrupt the command in flight and have the shell echo the marker (text) once
            // it reads again; message is for the log.
            Interrupt,
            // Write the interrupt character now: a prompt came while the shell is brought back.
            InterruptCharacter,
            // The marker has come: send the interrupted command again.
            Resend,
            // The account cannot run administrator commands; message tells the user why.
            Fail,
            // Drop the unfinished rest of the output.
            DiscardOutput,
            // Take in the output that came meanwhile and go on reading.
            ReadOn,
        };

        Kind kind = Kind::PassOn;
        QByteArray text;
        QString message;
    };
    using Actions = std::vector<Action>;

    // prompt: sudo's prompt for this shell; makeToken gives the mark of each interruption.
    SudoConversation(const QByteArray& prompt, std::function<QByteArray()> makeToken);

    Actions on(const Event& event);

    // The window is open or the keyring is asked: the output waits in the shell.
    bool holdsOutput() const { return m_hold != Hold::Nothing; }
    bool failed() const { return m_failed; }

    // True when marker first occurs in line at its first or second byte.
    static bool startsWith(const QByteArray& line, const QByteArray& marker);

private:
    enum class Hold { Nothing, Window, Keyring };
    enum class AskedBy { Line, Prompt };

    void onLine(const QByteArray& line, Actions& actions);
    void onPrompt(const Event& event, Actions& actions);
    void answerPrompt(bool passwordKnown, Actions& actions);
    void onWindowClosed(const Event& event, Actions& actions);
    void onTyped(const Event& event, Actions& actions);
    void refuse(const QString& why, AskedBy askedBy, Actions& actions);
    void askForPassword(AskedBy askedBy, Actions& actions);
    void interrupt(const QString& why, Actions& actions);
    void fail(const QString& message, Actions& actions);
    void markerCame();

    QByteArray m_prompt;
    std::function<QByteArray()> m_makeToken;
    Hold m_hold = Hold::Nothing;
    AskedBy m_askedBy = AskedBy::Line;
    // A prompt has been seen and not answered yet (or sudo asks again after a refusal).
    bool m_promptOwed = false;
    // Nothing came after the prompt that is owed.
    bool m_promptAtEnd = true;
    // The window has been shown for the prompt that is owed.
    bool m_askedForPrompt = false;
    // The password has been typed and no marker has come since; m_typedTo read it.
    bool m_passwordTyped = false;
    qint64 m_typedTo = -1;
    bool m_authenticated = false;
    // After an interruption: the marker that shows the shell reads again.
    QByteArray m_again;
    bool m_failed = false;
};
