#include "ShellLineQueue.h"

#include "core/admin/SudoTerminal.h"
#include "core/base/ErrorConvention.h"
#include "core/process/Shell.h"

#include <QTimer>

namespace {

const QByteArray kInterrupt = QByteArrayLiteral("\x03");

// How often the terminal is looked at while a line waits.
constexpr int kTickMs = 5;
// While an interrupted sudo still reads a password, the interrupt goes again this often.
constexpr int kInterruptAgainTicks = 1000 / kTickMs;
// A terminal that cannot be examined gets its line after this many ticks.
constexpr int kBlindTicks = 50 / kTickMs;

} // namespace

ShellLineQueue::ShellLineQueue(Shell& shell)
    : QObject(&shell)
    , m_shell(shell)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &ShellLineQueue::tick);
}

void ShellLineQueue::send(const QByteArray& line)
{
    m_lines.append(line);
    if (m_lines.size() == 1 && !m_interrupting)
        m_ticks = 0;
    flush();
}

void ShellLineQueue::interrupt()
{
    // Only a job is interrupted, never sh itself: the interrupt also discards the input that
    // sh has not read yet, and so the line that would follow it.
    if (SudoTerminal::of(m_shell).shellReads())
        return;
    m_shell.Write(kInterrupt);
    m_interrupting = true;
    m_ticks = 0;
}

void ShellLineQueue::clear()
{
    m_lines.clear();
    m_interrupting = false;
    m_timer->stop();
}

void ShellLineQueue::flush()
{
    while (!m_lines.isEmpty()) {
        // The lines wait for the next command that the shell runs.
        if (!m_shell.IsRunning()) {
            m_timer->stop();
            return;
        }
        const SudoTerminal terminal = SudoTerminal::of(m_shell);
        const bool blind = !terminal.known && m_ticks >= kBlindTicks;
        // After an interrupt, sh is given a tick to take the terminal back from the job.
        const bool settled = !m_interrupting || m_ticks > 0;
        if ((!terminal.shellReads() && !blind) || !settled) {
            if (m_interrupting && terminal.known && !terminal.echo && m_ticks > 0
                && m_ticks % kInterruptAgainTicks == 0)
                m_shell.Write(kInterrupt);
            m_timer->start();
            return;
        }
        m_ticks = 0;
        m_shell.WriteLine(m_lines.takeFirst());
    }
    m_interrupting = false;
    m_timer->stop();
}

void ShellLineQueue::tick()
{
    gBrindlewickGlobals::Guarded(gBrindlewickGlobals::CatchWay::Ignore, "", [&] {
        ++m_ticks;
        flush();
    });
}
