/*
 * Samples the terminal's state and types a password between two such samples, so that the line end
 * depends on the second one agreeing with the first.
 */
#include "SudoTerminal.h"

#include "core/process/PseudoTerminal.h"
#include "core/process/Shell.h"

SudoTerminal SudoTerminal::of(const Shell& shell)
{
    SudoTerminal state;
    const PseudoTerminal* terminal = shell.terminal();
    if (!terminal || terminal->pid() <= 0)
        return state;
    state.shell = terminal->pid();
    state.front = terminal->foregroundGroup();
    // Returning here leaves known false although shell is already set, so passwordAwaited and
    // shellReads both answer false.
    if (state.front <= 0)
        return state;
    state.known = true;
    state.echo = terminal->echoes();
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
    // Echo still off is not enough: if group 200 was in front before and 300 is now, another
    // process would read the password.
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
        // Where char is signed, the UTF-8 byte 0xC3 would be -61 and count as a control character;
        // unsigned it is 195 and passes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}
