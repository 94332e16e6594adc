#pragma once
#include <condition_variable>
#include <mutex>

// What a worker waits for: a work unit (look for an event to send), a retire unit (end one
// worker) or the stop event (every worker ends). One wait covers all three; when several are
// signalled, work wins over retire and retire over stop. Units are consumed by the wait.
class WorkerSignals {
public:
    enum class Signal { Work, Retire, Stop };

    void releaseWork(int count = 1);
    void releaseRetire(int count = 1);
    void setStop();
    Signal wait();

private:
    void release(long long &units, int count);

    std::mutex m_lock;
    std::condition_variable m_changed;
    long long m_workUnits = 0;
    long long m_retireUnits = 0;
    bool m_stopped = false;
};

// A manual-reset event: once set it stays set and every wait returns at once.
class ManualResetEvent {
public:
    void set();
    void wait();
    bool isSet();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_set = false;
};
