#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>

class QTimer;
class Shell;

// Writes lines to the interactive shell of a Shell, in order, each only once the shell itself
// is in front on its terminal. While a job of the shell is in front, what is written is the
// job's to read: a sudo that relays the terminal to its command (Debian's use_pty) reads it
// until it has finished with the command, even after the command's own last line has come,
// and a line written while sudo reads a password would be taken as that password.
class ShellLineQueue : public QObject {
    Q_OBJECT
public:
    explicit ShellLineQueue(Shell& shell);
    Q_DISABLE_COPY_MOVE(ShellLineQueue)

    void send(const QByteArray& line);
    // Writes the interrupt character at once, unless sh itself is in front; while the
    // interrupted job goes on reading a password, it is written again every second, until
    // the queued lines have gone out.
    void interrupt();
    // Drops the lines not yet written.
    void clear();
    bool isEmpty() const { return m_lines.isEmpty(); }
    // Writes what may go out now; called again by a timer while lines wait. While no command
    // runs, the lines wait for the next one: call it once that has started.
    void flush();

private:
    void tick();

    Shell& m_shell;
    QByteArrayList m_lines;
    QTimer* m_timer = nullptr;
    bool m_interrupting = false;
    int m_ticks = 0;
};
