/*
 * Posted work waits in one vector until a single worker thread finds it due, runs it and hands the
 * outcome to the sink. The mutex guards that vector and the sequence counter but is released
 * around work and sink calls, so either may post or cancel without deadlock.
 */
#include "OperationQueue.h"

#include <algorithm>

OperationQueue::OperationQueue(Sink sink) : m_sink(std::move(sink)) {
    m_thread = std::thread([this] { run(); });
}

OperationQueue::~OperationQueue() {
    {
        // Set under the mutex so the worker cannot miss the wake-up between testing the flag and
        // starting to wait.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void OperationQueue::post(const QString &entry, int event, void *context, int delayMs, bool vmBound, Work work) {
    Operation op;
    op.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    op.entry = entry;
    op.event = event;
    op.context = context;
    op.vmBound = vmBound;
    op.work = std::move(work);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        op.seq = m_nextSeq++;
        m_pending.push_back(std::move(op));
    }
    m_wake.notify_all();
}

void OperationQueue::cancelVmBound(int code) {
    std::vector<Operation> cancelled;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taken out under the lock, so the worker cannot also run and report them.
        auto split =
            std::stable_partition(m_pending.begin(), m_pending.end(), [](const Operation &op) { return !op.vmBound; });
        std::move(split, m_pending.end(), std::back_inserter(cancelled));
        m_pending.erase(split, m_pending.end());
    }
    // Call order, not due order: a 500 ms operation posted before a 100 ms one is reported first.
    std::sort(cancelled.begin(), cancelled.end(), [](const Operation &a, const Operation &b) { return a.seq < b.seq; });
    for (const Operation &op : cancelled)
        report(op, Completion::of(code));
}

void OperationQueue::report(const Operation &op, const Completion &c) {
    QByteArray text = c.text; // NUL-terminated copy that lives through the callback
    char *data = c.hasText ? text.data() : static_cast<char *>(op.context);
    m_sink(op.event, c.code, data, op.entry);
}

void OperationQueue::run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        if (m_pending.empty()) {
            m_wake.wait(lock);
            continue;
        }
        auto next = std::min_element(m_pending.begin(), m_pending.end(), [](const Operation &a, const Operation &b) {
            return a.due != b.due ? a.due < b.due : a.seq < b.seq;
        });
        if (next->due > std::chrono::steady_clock::now()) {
            // A post ends this wait early and the scan restarts, since the newcomer may be due
            // sooner.
            m_wake.wait_until(lock, next->due);
            continue;
        }
        Operation op = std::move(*next);
        m_pending.erase(next);
        lock.unlock();
        const Completion c = op.work();
        // Work that finishes after destruction has begun goes unreported.
        if (!m_stopping)
            report(op, c);
        lock.lock();
    }
}
