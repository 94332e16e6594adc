/*
 * Runs a thread that sleeps until a deadline, which each progress report moves on. Once the flag
 * is raised the thread ends, and later progress does not lower it.
 */
#include "StallWatch.h"

StallWatch::StallWatch(int limitMs, std::atomic<bool> *stalled)
    : m_limit(limitMs), m_stalled(stalled), m_deadline(std::chrono::steady_clock::now() + m_limit) {
    if (limitMs > 0)
        m_thread = std::thread([this] { watch(); });
}

StallWatch::~StallWatch() {
    if (!m_thread.joinable())
        return;
    {
        // Set under the lock, so the watcher cannot miss the wake-up between testing m_done and
        // falling asleep.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void StallWatch::progressed() {
    if (!m_thread.joinable())
        return;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_deadline = std::chrono::steady_clock::now() + m_limit;
}

void StallWatch::watch() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_done) {
        // The deadline may move while we wait: look again when it is reached.
        const std::chrono::steady_clock::time_point deadline = m_deadline;
        if (m_wake.wait_until(lock, deadline, [this] { return m_done; }))
            return;
        // With a limit of 1000 ms and progress at 400, the wait ends at 1000, finds 1400 and goes
        // on.
        if (m_deadline <= std::chrono::steady_clock::now()) {
            m_stalled->store(true);
            return;
        }
    }
}
