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
    // Ends the child's process group: SIGTERM, then SIGKILL after the grace period;
    // reaps the child and closes the terminal. Emits nothing.
    void terminate(int graceMs);

signals:
    void output(const QByteArray& bytes);
    // The child has ended and everything it wrote has been delivered.
    void ended(int exitCode);

private:
    void readAvailable();
    void reapWhenGone();
    void closeMaster();

    pid_t m_pid = -1;
    int m_master = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_reapTimer = nullptr;
};
