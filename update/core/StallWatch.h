#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Raises a flag when no progress has been reported for a given time. The HTTP transfer polls
// the flag as its cancel request, also while nothing arrives; the watch waits on a thread of
// its own from construction to destruction.
class StallWatch {
public:
    // limitMs <= 0: never raises the flag, and no thread is started.
    StallWatch(int limitMs, std::atomic<bool> *stalled);
    ~StallWatch();
    StallWatch(const StallWatch &) = delete;
    StallWatch &operator=(const StallWatch &) = delete;

    // Starts the time again; from the transfer's thread.
    void progressed();

private:
    void watch();

    const std::chrono::milliseconds m_limit;
    std::atomic<bool> *m_stalled;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_done = false;
    std::thread m_thread;
};
