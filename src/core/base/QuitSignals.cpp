/*
 * Carries Unix signals into Qt through a socket pair. The handler writes one byte to one end; a
 * notifier on the other end has the event loop call readSignals, which emits received. The write
 * end and the saved handlers are file-wide, since a plain handler function has no object to reach
 * them through.
 */
#include "QuitSignals.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> kQuitSignals = { SIGTERM, SIGINT, SIGHUP };

// -1 while there is no socket; the handler then drops the signal.
std::atomic<int> g_writeEnd { -1 };
std::array<struct sigaction, kQuitSignals.size()> g_earlier {};
std::array<bool, kQuitSignals.size()> g_installed {};

void onSignal(int signal)
{
    // Only async-signal-safe calls here.
    const int savedErrno = errno;
    const auto number = static_cast<unsigned char>(signal);
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        const ssize_t written = ::write(fd, &number, 1);
        (void)written;
    }
    // write may change errno, which the interrupted code may be about to read.
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    int ends[2] = { -1, -1 };
    // Non-blocking, so that a full socket cannot hang the handler and readSignals can stop once it
    // is drained.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    m_readEnd = ends[0];
    g_writeEnd.store(ends[1]);
    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignals);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kQuitSignals.size(); ++i) {
        struct sigaction earlier = {};
        g_installed[i] = false;
        // Asks first without changing anything, so an ignored signal is never caught, even
        // briefly.
        if (::sigaction(kQuitSignals[i], nullptr, &earlier) != 0 || earlier.sa_handler == SIG_IGN)
            continue;
        g_installed[i] = ::sigaction(kQuitSignals[i], &action, &g_earlier[i]) == 0;
    }
}

QuitSignals::~QuitSignals()
{
    // Handlers go back before the descriptors close, so that a later signal does not write to a
    // closed one.
    for (std::size_t i = 0; i < kQuitSignals.size(); ++i) {
        if (g_installed[i])
            ::sigaction(kQuitSignals[i], &g_earlier[i], nullptr);
        g_installed[i] = false;
    }
    const int writeEnd = g_writeEnd.exchange(-1);
    delete m_notifier;
    if (writeEnd >= 0)
        ::close(writeEnd);
    if (m_readEnd >= 0)
        ::close(m_readEnd);
}

void QuitSignals::readSignals()
{
    unsigned char numbers[64];
    for (;;) {
        const ssize_t n = ::read(m_readEnd, numbers, sizeof numbers);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            emit received(numbers[i]);
    }
}
