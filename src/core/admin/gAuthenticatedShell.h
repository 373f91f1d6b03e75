#pragma once

#include "core/admin/SudoConversation.h"
#include "core/process/Shell.h"

#include <QByteArray>
#include <QStringList>

#include <functional>

class ShellLineQueue;

// Runs a queue of command lines, one at a time, in one interactive sh, and answers sudo's
// password prompt with gRootPass. A prompt that finds no password there asks the keyring
// (once a run), and then the password window. The shell prints "AUTHENTICATED" once sudo
// has accepted, and "DONEXT" after each queued command; each marker sends the next command.
//
// The password is typed only while the prompt that asked for it is the last thing the shell
// printed and sudo still waits for it. Otherwise (the prompt timed out, the window closed
// without a password) the command is interrupted and sent again, and its next prompt asks
// anew. A second prompt of the same sudo after the password was typed is a refusal, however
// sudo words it.
class gAuthenticatedShell : public Shell {
    Q_OBJECT
public:
    explicit gAuthenticatedShell(QObject* parent = nullptr);
    ~gAuthenticatedShell() override;
    Q_DISABLE_COPY_MOVE(gAuthenticatedShell)

    // Output received and not yet consumed: the unfinished rest after the last carriage return.
    QByteArray buffer;
    // The command lines still to run; index 0 runs next.
    QStringList commandslist;
    // When true, the last command sent once the queue is empty also ends the shell.
    bool KillWhenDone = false;

    void ProcessData();
    // True when marker first occurs in line at its first or second byte.
    static bool CheckLine(const QByteArray& line, const QByteArray& marker);
    // Starts sh and sends the start-up line; the owner queues its commands before.
    void Initialise();
    void KillYourself();
    // Makes the shell print the marker, so that commands queued after ReadyToStart start.
    void Tickle();

    // Takes the first line (up to a carriage return, which is dropped) out of buffer.
    static bool TakeLine(QByteArray& buffer, QByteArray& line);

    // The password prompt of this shell: "Password:" followed by its token.
    QByteArray passwordPrompt() const { return m_prompt; }
    // What opens the password window (by default the one registered with
    // setAuthenticateWindow); it returns when the window has closed.
    void setPasswordWindow(std::function<void()> open) { m_openPasswordWindow = std::move(open); }
    // The command that Initialise runs ("sh"); a test may run sh under another account.
    void setShellCommand(const QString& program, const QStringList& arguments = {});

    // The line that Initialise sends before the start-up line: it turns off the terminal's
    // line editing (erase, kill line, word erase, literal next, reprint), its job and quit
    // keys and its flow control, so that no byte of a command acts before sh reads it. The
    // interrupt character stays.
    static QByteArray quietTerminalLine();

signals:
    void GotLine(const QByteArray& line);
    void Done();
    void ReadyToStart();
    // This account cannot run administrator commands: sudo refuses it or is not there.
    // message tells the user why (it is in the log too). Nothing more of the queue runs; the
    // shell ends and Done follows.
    void failed(const QString& message);

private:
    enum class InFlight { Nothing, StartUp, Command };

    void DataAvailable_Event();
    void Completed_Event();
    void handleLine(const QByteArray& line);
    bool handlePrompt();
    // Carries out what the conversation decided; true when the output is to be read on.
    bool perform(const SudoConversation::Actions& actions);
    bool typeThePassword();
    bool openPasswordWindow();
    bool readKeyring();
    void proceed(bool authenticated);
    void sendStartUp();
    void sendNext();
    void sendAgain();
    void fail(const QString& message);
    void log(const QString& prefix, const QByteArray& line) const;
    QByteArray withoutPassword(QByteArray line) const;

    QByteArray m_prompt;
    QString m_program = QStringLiteral("sh");
    QStringList m_arguments;
    std::function<void()> m_openPasswordWindow;
    // What sudo's output means and what to do about it.
    SudoConversation m_conversation;
    // The last password typed: never logged, never passed on.
    QByteArray m_typed;
    InFlight m_inFlight = InFlight::Nothing;
    QString m_command;
    // Every line for sh goes out once sh itself reads the terminal again.
    ShellLineQueue* m_lines = nullptr;
};
