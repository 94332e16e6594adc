/*
 * Carries end signals from the handler to the event loop through a pipe: the handler writes one
 * byte, the notifier wakes the loop, and readSignals() calls the receiver. The pipe is global
 * because a signal handler gets no object.
 */
#include "EndSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace win {

namespace {
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};

extern "C" void writeSignal(int signal) {
    // The signal may land between a failed call and its check of errno, so the value is put back.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    (void)!::write(g_pipe[1], &number, 1);
    errno = saved;
}

void restoreDefaults() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (const int signal : kSignals)
        ::sigaction(signal, &standard, nullptr);
}
} // namespace

EndSignals::EndSignals(std::function<void(int)> received, QObject *parent)
    : QObject(parent), m_received(std::move(received)) {
    if (g_pipe[0] >= 0) {
        m_error = QStringLiteral("the end signals are taken already");
        return;
    }
    // Non-blocking at both ends: a full pipe cannot hang the handler, and the read loop stops when
    // the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_error = QStringLiteral("no pipe for the end signals: ") + QString::fromLocal8Bit(std::strerror(errno));
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::readSignals);
    struct sigaction handler {};
    handler.sa_handler = writeSignal;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        ::sigaction(signal, &handler, nullptr);
}

EndSignals::~EndSignals() {
    // Without a notifier this object never took the signals, and the pipe may belong to another
    // one.
    if (!m_notifier)
        return;
    // The default actions return before the pipe closes, so the handler cannot write to a closed
    // descriptor.
    restoreDefaults();
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void EndSignals::readSignals() {
    unsigned char numbers[16];
    ssize_t got;
    while ((got = ::read(g_pipe[0], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < got; ++i)
            m_received(numbers[i]);
    }
}

} // namespace win
