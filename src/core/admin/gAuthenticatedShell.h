#pragma once

#include "core/trace/Shell.h"

#include <QByteArray>
#include <QStringList>

#include <functional>

// Runs a queue of command lines, one at a time, in one interactive sh, and answers sudo's
// password prompt with gRootPass. A prompt that finds no password there asks the keyring
// (once a run), and then the password window. The shell prints "AUTHENTICATED" once sudo
// has accepted, and "DONEXT" after each queued command; each marker sends the next command.
class gAuthenticatedShell : public Shell {
    Q_OBJECT
public:
    explicit gAuthenticatedShell(QObject* parent = nullptr);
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

signals:
    void GotLine(const QByteArray& line);
    void Done();
    void ReadyToStart();

private:
    void DataAvailable_Event();
    void Completed_Event();
    void sendNext();
    void refused();
    void answerPrompt();
    void askForPassword();

    QByteArray m_prompt;
    QString m_program = QStringLiteral("sh");
    QStringList m_arguments;
    std::function<void()> m_openPasswordWindow;
    // The window is open: output waits in the shell until it has closed.
    bool m_asking = false;
    // The keyring has been asked for the password: output waits until it has answered.
    bool m_awaitingKeyring = false;
    // The window has been shown since the last prompt was answered.
    bool m_askedForPrompt = false;
};
