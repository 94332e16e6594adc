/*
 * Loads the library, registers a callback and queues what it reports until a test takes it. The
 * callback carries no context pointer, so it finds the queue through the single instance. It may
 * run on another thread, hence the mutex around the queue and the wake-up for waiting readers.
 */
#include "MorvaneTestLibrary.h"

#include <QElapsedTimer>

MorvaneTestLibrary &MorvaneTestLibrary::instance() {
    static MorvaneTestLibrary lib;
    return lib;
}

QString MorvaneTestLibrary::programDir() {
    return QStringLiteral(KX_PROGRAM_DIR);
}

bool MorvaneTestLibrary::load() {
    if (m_library.isLoaded())
        return true;
    m_library.setFileName(programDir() + QStringLiteral("/libMorvane.so"));
    if (!m_library.load())
        return false;
    auto setCallback = fn<void(MORV_CALL *)(MorvaneEventCallback)>("Morv_setCallback");
    if (!setCallback)
        return false;
    setCallback(&MorvaneTestLibrary::onEvent);
    return true;
}

void MORV_CALL MorvaneTestLibrary::onEvent(int32_t type, int32_t code, char *data) {
    MorvaneTestLibrary &self = instance();
    MorvEvent e;
    e.type = type;
    e.code = code;
    e.data = data;
    // The text is copied here for this one case; otherwise just the pointer is kept.
    if (type == morvane::LaunchAppDone && code == 0 && data)
        e.text = QByteArray(data);
    e.thread = std::this_thread::get_id();
    QMutexLocker lock(&self.m_mutex);
    self.m_events.append(e);
    self.m_arrived.wakeAll();
}

MorvEvent MorvaneTestLibrary::next(int timeoutMs) {
    QMutexLocker lock(&m_mutex);
    QElapsedTimer clock;
    clock.start();
    // A wait can end without an event, so the queue is checked again with only the remaining time.
    while (m_events.isEmpty()) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return {};
        m_arrived.wait(&m_mutex, ulong(left));
    }
    return m_events.takeFirst();
}

QVector<MorvEvent> MorvaneTestLibrary::drain(int ms) {
    QElapsedTimer clock;
    clock.start();
    QVector<MorvEvent> out;
    while (clock.elapsed() < ms) {
        const MorvEvent e = next(int(ms - clock.elapsed()));
        // Type 0 is how a timeout shows, so it isn't collected.
        if (e.type)
            out.append(e);
    }
    return out;
}
