#include "UnwrittenFifo.h"

#include <QDeadlineTimer>
#include <QFile>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

UnwrittenFifo::UnwrittenFifo(const QString &path) : m_path(path) {
    m_made = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

UnwrittenFifo::~UnwrittenFifo() {
    if (m_made)
        ::unlink(QFile::encodeName(m_path).constData());
}

bool UnwrittenFifo::returnsWithin(const std::function<void()> &call, int limitMs) const {
    std::atomic<bool> done{false};
    std::thread caller([&] {
        call();
        done = true;
    });
    const QDeadlineTimer deadline(limitMs);
    while (!done && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool inTime = done;
    // A reader blocked in its open gets a writer and then the end of the data; a call that opens
    // the FIFO again is freed the same way.
    const QByteArray native = QFile::encodeName(m_path);
    while (!done) {
        const int writer = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    caller.join();
    return inTime;
}
