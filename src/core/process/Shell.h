#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QProcess;
class PseudoTerminal;

// Runs one command at a time, blocking (mode 0), asynchronously through pipes (mode 1)
// or interactively under a pseudo-terminal (mode 2). The command is started directly,
// never through a command interpreter: a caller that wants one runs "sh" itself.
// Output reaches the reader with every line ended by a carriage return (and a line feed).
class Shell : public QObject {
    Q_OBJECT
public:
    enum : int { Blocking = 0, Asynchronous = 1, Interactive = 2 };

    explicit Shell(QObject* parent = nullptr);
    ~Shell() override;
    Q_DISABLE_COPY_MOVE(Shell)

    int Mode = Asynchronous;

    // Starts program with arguments. In mode 0 this returns when the command has ended.
    void Execute(const QString& program, const QStringList& arguments = {});
    void Write(const QByteArray& text);
    void WriteLine(const QByteArray& text);
    // All output received since the previous ReadAll; removes it from the shell.
    QByteArray ReadAll();
    // Ends the running command and its whole process group, and reaps it.
    // No Completed follows a Close.
    void Close();
    bool IsRunning() const;
    // Closes every shell that is running a command, as the program quits: no command and no
    // process of its group outlives the program.
    static void closeAll();
    // The pseudo-terminal of the command running in mode 2; null otherwise.
    const PseudoTerminal* terminal() const { return m_terminal; }
    // Output of the last command run in mode 0.
    QByteArray Result() const { return m_result; }
    // Exit status of the last command that ended (-1 when it was killed or never ran).
    int ExitCode() const { return m_exitCode; }

    // Environment of the commands started after this call.
    void setEnvironment(const QProcessEnvironment& environment) { m_environment = environment; }
    QProcessEnvironment environment() const { return m_environment; }
    // How long Close waits after SIGTERM before it sends SIGKILL.
    void setGraceMilliseconds(int milliseconds) { m_graceMs = milliseconds; }

signals:
    void DataAvailable();
    void Completed();

private:
    void executeBlocking(const QString& program, const QStringList& arguments);
    void executeAsynchronous(const QString& program, const QStringList& arguments);
    void executeInteractive(const QString& program, const QStringList& arguments);
    void appendOutput(QByteArray chunk, bool convertLineEnds);
    void processFinished();
    void terminalEnded(int exitCode);

    QProcess* m_process = nullptr;
    PseudoTerminal* m_terminal = nullptr;
    QByteArray m_output;
    QByteArray m_result;
    bool m_lastWasCarriageReturn = false;
    int m_exitCode = -1;
    int m_graceMs = 300;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
};
