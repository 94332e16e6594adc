#pragma once
#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// How an operation ended: its code, and the text passed as the event's data instead of the
// caller's context (the launched package name).
struct Completion {
    int code = 0;
    QByteArray text;
    bool hasText = false;
    static Completion of(int code) { return {code, {}, false}; }
    static Completion withText(int code, const QByteArray &text) { return {code, text, true}; }
};

// The library's own thread: runs started operations when they are due (call time + delay,
// then call order) and reports each exactly once through the sink, on this thread.
class OperationQueue {
public:
    using Sink = std::function<void(int event, int code, char *data, const QString &entry)>;
    using Work = std::function<Completion()>;

    explicit OperationQueue(Sink sink);
    ~OperationQueue(); // stops the thread; operations still waiting are not reported
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    // vmBound: the operation needs the running VM and is cancelled when it goes away.
    void post(const QString &entry, int event, void *context, int delayMs, bool vmBound, Work work);
    // From inside an operation: reports every waiting VM-bound operation with code, in order.
    void cancelVmBound(int code);
    // True once the queue is being destroyed; long operations poll it.
    bool stopping() const { return m_stopping; }

private:
    struct Operation {
        quint64 seq = 0;
        std::chrono::steady_clock::time_point due;
        QString entry;
        int event = 0;
        void *context = nullptr;
        bool vmBound = false;
        Work work;
    };

    void run();
    void report(const Operation &op, const Completion &c);

    Sink m_sink;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Operation> m_pending;
    quint64 m_nextSeq = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};
