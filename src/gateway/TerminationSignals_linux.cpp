/*
 * Carries SIGTERM and SIGINT into the Qt event loop through a process-wide pipe: the handler
 * writes the signal number as one byte, a notifier on the read end wakes the loop, and the lambda
 * there emits the Qt signal. One instance at a time owns the pipe and the handlers; another made
 * meanwhile stays inactive for its whole life.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int g_pipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Nothing to do when the pipe is full: a byte is already waiting.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    // Non-blocking on both ends: the handler must not stall on a full pipe, and the read loop
    // below must end once the pipe is empty.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0) {
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        int last = 0;
        // Drains the pipe, so signals that pile up give one emission with the last number: bytes
        // 15 and 2 emit 2.
        while (::read(g_pipe[0], &byte, 1) == 1)
            last = byte;
        if (last != 0)
            emit terminationRequested(last);
    });
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return; // another instance owns the handlers, or none were set
    // The default actions return before the pipe closes, so a later signal does not run a handler
    // without a pipe.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

bool TerminationSignals::isActive() const
{
    return m_notifier != nullptr;
}
