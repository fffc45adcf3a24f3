/*
 * Carries a signal from its handler to the event loop through a socket pair: OnSignal writes the
 * number as one byte, the notifier wakes Drain, and Drain emits Received. The handler gets no
 * object pointer, so the write end and the pending flag are globals. The constructor installs the
 * handlers and the destructor puts the previous ones back.
 */
#include "platform/TerminationSignals.h"

#include "platform/Log.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kCount = int(sizeof kSignals / sizeof kSignals[0]);

// The write end for the handler, and the handlers that were there before.
volatile sig_atomic_t g_writeFd = -1;
volatile sig_atomic_t g_pending = 0;
struct sigaction g_previous[kCount];

void OnSignal(int sig)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    g_pending = 1;
    // Only the socket is touched here; the rest happens in the event loop.
    const unsigned char c = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_writeFd, &c, 1);
    errno = saved;
}
} // namespace

TTerminationSignals::TTerminationSignals(QObject *parent) :
    QObject(parent)
{
    if (g_writeFd >= 0) {
        qCWarning(lcSettings) << "termination signals are watched already";
        // m_fds stays at -1, which tells the destructor to leave the first instance's handlers and
        // globals alone.
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, m_fds) != 0) {
        qCWarning(lcSettings) << "cannot watch termination signals:" << std::strerror(errno)
                              << "- a logout will not save the settings";
        m_fds[0] = m_fds[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TTerminationSignals::Drain);
    // Set before the handlers go in, so that the first signal already finds a socket to write to.
    g_writeFd = m_fds[1];

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    m_active = true;
    for (int i = 0; i < kCount; ++i) {
        if (::sigaction(kSignals[i], &sa, &g_previous[i]) != 0) {
            qCWarning(lcSettings) << "cannot handle signal" << kSignals[i] << ":" << std::strerror(errno);
            m_active = false;
        }
    }
}

TTerminationSignals::~TTerminationSignals()
{
    if (m_fds[0] < 0)
        return;
    for (int i = 0; i < kCount; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_writeFd = -1;
    g_pending = 0;
    delete m_notifier;
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

bool TTerminationSignals::Pending()
{
    return g_pending != 0;
}

void TTerminationSignals::Drain()
{
    unsigned char buf[16];
    ssize_t n;
    // The socket is non-blocking, so read() returns -1 once it is empty and the loop ends.
    // SIGTERM, then SIGINT before a wake-up: bytes 15 and 2, two emits.
    while ((n = ::read(m_fds[0], buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            emit Received(buf[i]);
}
