/*
 * Runs a command in one of three ways and gathers what it prints. Execute closes whatever still
 * runs, then uses a blocking QProcess, an asynchronous QProcess or a pseudo-terminal. The last two
 * feed m_output through appendOutput and report from the event loop, while the blocking run fills
 * m_result and emits nothing. A non-null m_process or m_terminal is what counts as running; each
 * path that ends a command clears its pointer before emitting Completed, so a slot may call
 * Execute again.
 */
#include "Shell.h"

#include "ProcessGroup.h"
#include "PseudoTerminal.h"

#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

QByteArray notFoundMessage(const QString& program)
{
    return program.toLocal8Bit() + QByteArrayLiteral(": command not found\r\n");
}

// Pipes give bare line feeds; readers split lines at carriage returns.
QByteArray toCarriageReturns(const QByteArray& chunk, bool* lastWasCarriageReturn)
{
    QByteArray converted;
    // Leaves room for one added carriage return per 16 bytes: 160 bytes reserve 172. Output with
    // shorter lines just makes the array grow.
    converted.reserve(chunk.size() + chunk.size() / 16 + 2);
    for (const char c : chunk) {
        // "a\nb" becomes "a\r\nb", while "\r\n" stays as it is. The flag belongs to the caller and
        // survives between chunks, so a pair split as "a\r" and "\nb" gains no second carriage
        // return.
        if (c == '\n' && !*lastWasCarriageReturn)
            converted.append('\r');
        converted.append(c);
        *lastWasCarriageReturn = (c == '\r');
    }
    return converted;
}

// Every shell there is, for closeAll; shells live on the one user-interface thread.
QList<Shell*>& liveShells()
{
    static QList<Shell*> shells;
    return shells;
}

// The program as found on the PATH of the environment the command will run in.
QString resolveProgram(const QString& program, const QProcessEnvironment& environment)
{
    // A name with a slash is taken as a path and not looked up, so a wrong one shows only when the
    // start fails.
    if (program.contains(QLatin1Char('/')))
        return program;
    const QStringList path
        = environment.value(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"))
              .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Empty when no executable is found; callers turn that into exit status 127.
    return QStandardPaths::findExecutable(program, path);
}

} // namespace

Shell::Shell(QObject* parent)
    : QObject(parent)
{
    liveShells().append(this);
}

Shell::~Shell()
{
    liveShells().removeOne(this);
    Close();
}

void Shell::closeAll()
{
    // Works on a copy because closing one shell may destroy others and so change the live list;
    // the contains check keeps a destroyed shell from being dereferenced.
    const QList<Shell*> shells = liveShells();
    for (Shell* shell : shells) {
        if (liveShells().contains(shell) && shell->IsRunning())
            shell->Close();
    }
}

void Shell::Execute(const QString& program, const QStringList& arguments)
{
    Close();
    m_output.clear();
    m_lastWasCarriageReturn = false;
    m_exitCode = -1;
    switch (Mode) {
    case Blocking:
        executeBlocking(program, arguments);
        break;
    case Interactive:
        executeInteractive(program, arguments);
        break;
    default:
        executeAsynchronous(program, arguments);
        break;
    }
}

void Shell::executeBlocking(const QString& program, const QStringList& arguments)
{
    // Local to this call and never stored in m_process, so IsRunning, Write and Close do not see a
    // blocking command.
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString resolved = resolveProgram(program, m_environment);
    m_result.clear();
    if (!resolved.isEmpty())
        process.start(resolved, arguments);
    if (resolved.isEmpty() || !process.waitForStarted(-1)) {
        m_result = notFoundMessage(program);
        m_exitCode = 127;
        return;
    }
    // Gives the command end of file on its input; one that reads until then, such as cat, would
    // otherwise never end and the unlimited wait below would hang.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    bool lastWasCarriageReturn = false;
    m_result = toCarriageReturns(process.readAll(), &lastWasCarriageReturn);
    m_exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void Shell::executeAsynchronous(const QString& program, const QStringList& arguments)
{
    m_process = new QProcess(this);
    m_process->setProcessEnvironment(m_environment);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Its own process group, so that Close reaches everything the command started; and
    // killed should this program end without closing it (a crash).
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec, so it makes bare system calls only. setpgid(0, 0)
    // makes the group id equal to the child's pid, the number Close later signals.
    m_process->setChildProcessModifier([parent] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl. If the parent was gone
        // before, getppid already returns another pid and the child quits here.
        if (::getppid() != parent)
            ::_exit(127);
    });
    connect(m_process, &QProcess::readyRead, this,
        [this] { appendOutput(m_process->readAll(), true); });
    connect(m_process, &QProcess::finished, this, &Shell::processFinished);
    connect(
        m_process, &QProcess::errorOccurred, this, [this, program](QProcess::ProcessError error) {
            // FailedToStart is the one error that no finished signal follows, so it is completed
            // here; a crash goes through processFinished instead.
            if (error != QProcess::FailedToStart)
                return;
            appendOutput(notFoundMessage(program), false);
            m_process->deleteLater();
            m_process = nullptr;
            m_exitCode = 127;
            emit Completed();
        });
    const QString resolved = resolveProgram(program, m_environment);
    if (resolved.isEmpty()) {
        QProcess* failed = std::exchange(m_process, nullptr);
        failed->deleteLater();
        m_exitCode = 127;
        // Deferred to the event loop so that Completed arrives after Execute has returned, as it
        // does for a command that ran. With this as context, the call is dropped if the shell is
        // destroyed first.
        QTimer::singleShot(0, this, [this, program] {
            appendOutput(notFoundMessage(program), false);
            emit Completed();
        });
        return;
    }
    m_process->start(resolved, arguments);
}

void Shell::executeInteractive(const QString& program, const QStringList& arguments)
{
    m_terminal = new PseudoTerminal(this);
    connect(m_terminal, &PseudoTerminal::output, this,
        [this](const QByteArray& bytes) { appendOutput(bytes, false); });
    connect(m_terminal, &PseudoTerminal::ended, this, &Shell::terminalEnded);
    if (!m_terminal->start(
            resolveProgram(program, m_environment), program, arguments, m_environment)) {
        delete m_terminal;
        m_terminal = nullptr;
        m_exitCode = 127;
        QTimer::singleShot(0, this, [this, program] {
            appendOutput(notFoundMessage(program), false);
            emit Completed();
        });
    }
}

void Shell::appendOutput(QByteArray chunk, bool convertLineEnds)
{
    if (chunk.isEmpty())
        return;
    // Terminal bytes and the not-found message skip this step; that message already ends in
    // "\r\n".
    if (convertLineEnds)
        chunk = toCarriageReturns(chunk, &m_lastWasCarriageReturn);
    m_output.append(chunk);
    emit DataAvailable();
}

void Shell::processFinished()
{
    if (!m_process)
        return;
    // Collects what is still buffered before Completed, so a reader that calls ReadAll on
    // Completed gets the last bytes too.
    appendOutput(m_process->readAll(), true);
    m_exitCode = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
    m_process->deleteLater();
    m_process = nullptr;
    emit Completed();
}

void Shell::terminalEnded(int exitCode)
{
    m_exitCode = exitCode;
    if (m_terminal) {
        // The terminal is the sender of the signal being handled, so it must outlive this call.
        m_terminal->deleteLater();
        m_terminal = nullptr;
    }
    emit Completed();
}

void Shell::Write(const QByteArray& text)
{
    if (m_terminal)
        m_terminal->write(text);
    else if (m_process)
        m_process->write(text);
}

void Shell::WriteLine(const QByteArray& text)
{
    Write(text + QByteArrayLiteral("\n"));
}

QByteArray Shell::ReadAll()
{
    return std::exchange(m_output, {});
}

void Shell::Close()
{
    if (m_terminal) {
        PseudoTerminal* terminal = std::exchange(m_terminal, nullptr);
        // Disconnecting comes before any waiting: waitForFinished can emit finished itself, which
        // would send a Completed after Close.
        terminal->disconnect(this);
        terminal->terminate(m_graceMs);
        terminal->deleteLater();
    }
    if (m_process) {
        QProcess* process = std::exchange(m_process, nullptr);
        process->disconnect(this);
        // Read before the wait, since QProcess reports 0 once the process has ended and the group
        // could no longer be addressed.
        const qint64 pid = process->processId();
        if (pid > 0 && process->state() != QProcess::NotRunning) {
            ProcessGroup::signalGroup(static_cast<pid_t>(pid), SIGTERM);
            if (!process->waitForFinished(m_graceMs)) {
                ProcessGroup::signalGroup(static_cast<pid_t>(pid), SIGKILL);
                process->waitForFinished(-1);
            } else {
                // The command ended in time; what it left in its group (a child that ignores
                // SIGTERM) does not outlive it.
                ProcessGroup::killLeftovers(static_cast<pid_t>(pid));
            }
        }
        process->deleteLater();
    }
}

bool Shell::IsRunning() const
{
    return m_terminal || m_process;
}
