#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

// One child process attached to a new pseudo-terminal (forkpty), read without blocking
// through a socket notifier. The child leads its own session and process group.
class PseudoTerminal : public QObject {
    Q_OBJECT
public:
    explicit PseudoTerminal(QObject* parent = nullptr);
    ~PseudoTerminal() override;
    Q_DISABLE_COPY_MOVE(PseudoTerminal)

    // Starts the executable at path as program; when path is empty (the program was not
    // found) or cannot be run, the child says so on the terminal and exits with status 127,
    // as a shell would.
    bool start(const QString& path, const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment);
    void write(const QByteArray& bytes);
    pid_t pid() const { return m_pid; }
    // The terminal's foreground process group (the child's own while it reads, a job's while
    // that job runs), or -1 when there is no terminal.
    pid_t foregroundGroup() const;
    // Whether the terminal echoes what is typed; a password prompt turns the echo off.
    bool echoes() const;
    // Ends the child's process group: SIGTERM, then SIGKILL after the grace period;
    // reaps the child and closes the terminal. Emits nothing.
    void terminate(int graceMs);

signals:
    void output(const QByteArray& bytes);
    // The child has ended and everything it wrote has been delivered. A process it left
    // behind that still holds the terminal does not hold this back: it is killed with what
    // is left of the child's group.
    void ended(int exitCode);

private:
    void readAvailable();
    void reapWhenGone();
    void childExited();
    void closeMaster();

    pid_t m_pid = -1;
    int m_master = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_reapTimer = nullptr;
    // Tells when the child itself has exited, even while a process it left behind keeps the
    // terminal open.
    int m_exitFd = -1;
    QSocketNotifier* m_exitNotifier = nullptr;
};
