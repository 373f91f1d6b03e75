#include "ProcessGroup.h"

#include <QElapsedTimer>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <time.h>

namespace ProcessGroup {

void signalGroup(pid_t pid, int signal)
{
    if (pid > 0 && ::kill(-pid, signal) != 0)
        ::kill(pid, signal);
}

void killLeftovers(pid_t pid)
{
    // A group with members keeps its number reserved, so this reaches only them.
    if (pid > 0)
        ::kill(-pid, SIGKILL);
}

namespace {

// True once the child has ended; it stays a zombie (its id still reserved) until reaped.
bool hasEnded(pid_t pid)
{
    siginfo_t info = {};
    const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    return r != 0 || info.si_pid == pid;
}

} // namespace

void terminate(pid_t pid, int graceMs)
{
    if (pid <= 0)
        return;
    signalGroup(pid, SIGTERM);
    QElapsedTimer waited;
    waited.start();
    while (!hasEnded(pid) && waited.elapsed() < graceMs) {
        const struct timespec pause = { 0, 1'000'000 };
        ::nanosleep(&pause, nullptr);
    }
    // The leader's zombie keeps the group id reserved, so this cannot reach a stranger.
    signalGroup(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
}

} // namespace ProcessGroup
