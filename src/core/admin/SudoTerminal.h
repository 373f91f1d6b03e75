#pragma once

#include <QByteArray>
#include <QtGlobal>

class Shell;

// What the kernel says about the pseudo-terminal of an interactive Shell: which process group
// is in front, and whether the terminal echoes. sudo turns the echo off before it prints its
// prompt; when it stops reading it turns the echo back on and discards the input it has not
// read. So a password prompt is still waiting exactly while another process than the shell
// is in front with the echo off.
struct SudoTerminal {
    // False when the terminal could not be examined (no process, no terminal).
    bool known = false;
    bool echo = true;
    // The process that the Shell started, and the terminal's foreground process group.
    qint64 shell = -1;
    qint64 front = -1;

    static SudoTerminal of(const Shell& shell);

    bool passwordAwaited() const { return known && !echo && front != shell; }
    // The shell itself is in front: it reads the next line, and no job of it (a sudo that
    // relays the terminal to a command of its own) takes it instead.
    bool shellReads() const { return known && front == shell; }
};

// Types password followed by a line end into shell's terminal, but only while a password
// prompt waits there, and the same process still waits once the password is in: otherwise the
// line end is never written, and the interrupt character drops what was typed. True when the
// whole line went to the waiting reader (or, on a terminal that cannot be examined, was
// written as it is); *reader is then the process group that read it.
bool typePassword(Shell& shell, const QByteArray& password, qint64* reader = nullptr);

// True when text may be typed into a terminal: no byte that its line editing or its signals
// act on (the control characters and DEL).
bool typeable(const QByteArray& text);
