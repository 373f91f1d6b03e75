#include "PseudoTerminal.h"

#include "ProcessGroup.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// How long output may still arrive after the child has exited, before the terminal is closed
// on a process that the child left holding it.
constexpr int kLastOutputMs = 100;

int openExitDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Everything the child needs is built before the fork: after it, only async-signal-safe calls.
struct ChildImage {
    QByteArray path;
    std::vector<QByteArray> argumentBytes;
    std::vector<QByteArray> environmentBytes;
    std::vector<char*> argv;
    std::vector<char*> envp;
    QByteArray notFound;
};

ChildImage makeChildImage(const QString& path, const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment)
{
    ChildImage image;
    image.path = QFile::encodeName(path);
    image.argumentBytes.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        image.argumentBytes.push_back(argument.toLocal8Bit());
    for (const QString& entry : environment.toStringList())
        image.environmentBytes.push_back(entry.toLocal8Bit());
    if (!environment.contains(QStringLiteral("TERM")))
        image.environmentBytes.push_back(QByteArrayLiteral("TERM=dumb"));
    for (QByteArray& bytes : image.argumentBytes)
        image.argv.push_back(bytes.data());
    image.argv.push_back(nullptr);
    for (QByteArray& bytes : image.environmentBytes)
        image.envp.push_back(bytes.data());
    image.envp.push_back(nullptr);
    image.notFound = QFile::encodeName(program) + QByteArrayLiteral(": command not found\r\n");
    return image;
}

} // namespace

PseudoTerminal::PseudoTerminal(QObject* parent)
    : QObject(parent)
{
}

PseudoTerminal::~PseudoTerminal()
{
    terminate(0);
}

bool PseudoTerminal::start(const QString& path, const QString& program,
    const QStringList& arguments, const QProcessEnvironment& environment)
{
    terminate(0);
    ChildImage image = makeChildImage(path, program, arguments, environment);
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = 200;
    int master = -1;
    const pid_t parent = ::getpid();
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        return false;
    if (pid == 0) {
        // The command starts with the default answer to every signal and none blocked.
        struct sigaction standard = {};
        standard.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal)
            ::sigaction(signal, &standard, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Killed should this program end without terminating it (a crash); the terminal's
        // hang-up alone does not end a command that ignores it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        if (!image.path.isEmpty())
            ::execve(image.path.constData(), image.argv.data(), image.envp.data());
        const ssize_t written = ::write(
            STDOUT_FILENO, image.notFound.constData(), static_cast<size_t>(image.notFound.size()));
        (void)written;
        ::_exit(127);
    }
    m_pid = pid;
    m_master = master;
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PseudoTerminal::readAvailable);
    m_exitFd = openExitDescriptor(pid);
    if (m_exitFd >= 0) {
        m_exitNotifier = new QSocketNotifier(m_exitFd, QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, &PseudoTerminal::childExited);
    }
    return true;
}

void PseudoTerminal::write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n
            = ::write(m_master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            struct pollfd waiter = { m_master, POLLOUT, 0 };
            ::poll(&waiter, 1, 100);
        } else {
            break;
        }
    }
}

pid_t PseudoTerminal::foregroundGroup() const
{
    // On the master these ask about the terminal's other end, where the child and its jobs
    // read.
    return m_master >= 0 ? ::tcgetpgrp(m_master) : -1;
}

bool PseudoTerminal::echoes() const
{
    struct termios settings = {};
    return m_master >= 0 && ::tcgetattr(m_master, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

void PseudoTerminal::readAvailable()
{
    char buffer[4096];
    QByteArray chunk;
    bool gone = false;
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            chunk.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EIO (or end of file) once no process holds the terminal: the output is over.
        gone = !(n < 0 && errno == EAGAIN);
        break;
    }
    if (!chunk.isEmpty())
        emit output(chunk);
    if (gone && m_notifier) {
        m_notifier->setEnabled(false);
        reapWhenGone();
    }
}

void PseudoTerminal::reapWhenGone()
{
    if (m_pid <= 0)
        return;
    int status = 0;
    const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
    if (done == 0) {
        // The terminal is closed but the child has not quite exited yet.
        if (!m_reapTimer) {
            m_reapTimer = new QTimer(this);
            m_reapTimer->setInterval(5);
            connect(m_reapTimer, &QTimer::timeout, this, &PseudoTerminal::reapWhenGone);
        }
        m_reapTimer->start();
        return;
    }
    if (m_reapTimer)
        m_reapTimer->stop();
    const int exitCode = (done == m_pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    m_pid = -1;
    closeMaster();
    emit ended(exitCode);
}

void PseudoTerminal::childExited()
{
    m_exitNotifier->setEnabled(false);
    // The terminal normally reports its end right after the child's; if it has not by then,
    // something the child started holds it open.
    QTimer::singleShot(kLastOutputMs, this, [this] {
        if (m_pid <= 0)
            return;
        readAvailable();
        if (m_pid <= 0)
            return;
        int status = 0;
        const pid_t pid = m_pid;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done != pid)
            return;
        if (m_reapTimer)
            m_reapTimer->stop();
        m_pid = -1;
        ProcessGroup::killLeftovers(pid);
        closeMaster();
        emit ended(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    });
}

void PseudoTerminal::terminate(int graceMs)
{
    if (m_reapTimer)
        m_reapTimer->stop();
    if (m_pid > 0) {
        ProcessGroup::terminate(m_pid, graceMs);
        m_pid = -1;
    }
    closeMaster();
}

void PseudoTerminal::closeMaster()
{
    delete m_notifier;
    m_notifier = nullptr;
    delete m_exitNotifier;
    m_exitNotifier = nullptr;
    if (m_exitFd >= 0) {
        ::close(m_exitFd);
        m_exitFd = -1;
    }
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}
