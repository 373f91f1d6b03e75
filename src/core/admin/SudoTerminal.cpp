#include "SudoTerminal.h"

#include "core/process/PseudoTerminal.h"
#include "core/process/Shell.h"

#include <QFile>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal's foreground process group, as /proc/PID/stat gives it (the eighth field).
qint64 foregroundOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold blanks; the fields after it do not.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    bool ok = false;
    const qint64 front = fields.value(5).toLongLong(&ok);
    return ok ? front : -1;
}

} // namespace

SudoTerminal SudoTerminal::of(const Shell& shell)
{
    SudoTerminal state;
    // The Shell's terminal is a child object of it; an ended one waits for deletion with no
    // process.
    const auto terminals = shell.findChildren<PseudoTerminal*>(Qt::FindDirectChildrenOnly);
    for (const PseudoTerminal* terminal : terminals) {
        if (terminal->pid() > 0)
            state.shell = terminal->pid();
    }
    if (state.shell <= 0)
        return state;
    state.front = foregroundOf(state.shell);
    // The shell's standard input is the terminal. It is opened only for a moment: a reader
    // that keeps it open would keep the terminal from ending with its process.
    const QByteArray input = QByteArrayLiteral("/proc/") + QByteArray::number(state.shell)
        + QByteArrayLiteral("/fd/0");
    const int fd = ::open(input.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return state;
    struct termios settings = {};
    const bool read = ::isatty(fd) && ::tcgetattr(fd, &settings) == 0;
    ::close(fd);
    if (!read || state.front <= 0)
        return state;
    state.known = true;
    state.echo = (settings.c_lflag & ECHO) != 0;
    return state;
}

bool typePassword(Shell& shell, const QByteArray& password, qint64* reader)
{
    const SudoTerminal before = SudoTerminal::of(shell);
    if (!before.known) {
        shell.WriteLine(password);
        if (reader)
            *reader = -1;
        return true;
    }
    if (!before.passwordAwaited())
        return false;
    // Without its line end the password is not read yet: if the prompt went away meanwhile,
    // the unfinished line is dropped before anyone reads it.
    shell.Write(password);
    const SudoTerminal after = SudoTerminal::of(shell);
    if (!after.passwordAwaited() || after.front != before.front) {
        shell.Write(QByteArrayLiteral("\x03"));
        return false;
    }
    shell.Write(QByteArrayLiteral("\n"));
    if (reader)
        *reader = before.front;
    return true;
}

bool typeable(const QByteArray& text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}
