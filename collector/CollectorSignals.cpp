/*
 * Implements two blocking signals on a mutex and a condition variable. Setters change the state
 * under the lock and then notify, while waits test that state, so a signal given before the wait
 * begins is not lost.
 */
#include "CollectorSignals.h"

void WorkerSignals::releaseWork(int count) {
    if (count <= 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_workUnits += count;
    m_changed.notify_all();
}

void WorkerSignals::releaseRetire(int count) {
    if (count <= 0)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_retireUnits += count;
    m_changed.notify_all();
}

void WorkerSignals::setStop() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopped = true;
    m_changed.notify_all();
}

WorkerSignals::Signal WorkerSignals::wait() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return m_workUnits > 0 || m_retireUnits > 0 || m_stopped; });
    // The order of these tests sets the priority. With two work units, one retire unit and stop
    // set, successive waits return Work, Work, Retire, then Stop for good, since the stop flag is
    // never cleared.
    if (m_workUnits > 0) {
        --m_workUnits;
        return Signal::Work;
    }
    if (m_retireUnits > 0) {
        --m_retireUnits;
        return Signal::Retire;
    }
    return Signal::Stop;
}

// Notified under the lock: a waiter that wakes may destroy the event right after.
void ManualResetEvent::set() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_set = true;
    m_changed.notify_all();
}

void ManualResetEvent::wait() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return m_set; });
}

bool ManualResetEvent::isSet() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_set;
}
