#pragma once
#include "CLogFile.h"
#include "CollectorHost.h"
#include "CollectorSignals.h"
#include "HostProfile.h"
#include "MachineInfo.h"
#include "ReportFields.h"
#include "UsageEvent.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct CollectorWorker;

// What a collector talks to. forHost() gives the real ones: the deployment's usage-log host,
// collect.ini beside the program, the system's machine information and clock.
struct CollectorSetup {
    CollectorHost host = CollectorHost::KX;
    QString usageLogHost;                     // host[:port]
    std::string installPath;                  // folder of collect.ini; empty: the program's folder
    std::function<MachineInfo()> machineInfo; // runs on the information thread
    std::function<qint64()> clock;            // seconds since 1970-01-01 UTC

    static CollectorSetup forHost(CollectorHost host);
};

// The event queue and its threads: worker threads send the events in queue order, each
// ordinary event once a later one exists (its "ol" is the time until then), special events
// at once; an information thread gathers the machine's fields first and holds every report
// back until it has. Events live in memory only; nothing is retried.
//
// Locks: m_queueLock guards the queue and every event's state, m_workersLock the worker
// list, m_fieldsLock the report fields; no two are held together.
class UsageCollector {
public:
    explicit UsageCollector(CollectorSetup setup);
    ~UsageCollector();

    UsageCollector(const UsageCollector &) = delete;
    UsageCollector &operator=(const UsageCollector &) = delete;

    // Copies collect.ini's values into the report fields (the source too).
    void applyConfig();
    void setSource(const char *source);
    void addEvent(const char *name, int gameId, const char *data);
    // Waits up to pauseMs for the reports that can go out, then ends the workers and waits
    // for them. Events still waiting are dropped; events added later are never sent.
    void stop(std::chrono::milliseconds pause = std::chrono::milliseconds(1000));

    struct Counts {
        int waiting = 0; // New, Queued or Taken
        int sent = 0;
        int failed = 0;
    };
    Counts counts();
    // Blocks until no event is waiting that could be sent now, or timeout passes; true when none is.
    bool waitUntilIdle(std::chrono::milliseconds timeout);
    int workerCount() const { return m_workerCount.load(); }

private:
    struct TakenEvent {
        UsageEvent *previous = nullptr;
        UsageEvent *event = nullptr;
        UsageEvent *next = nullptr;
    };

    int setWorkerCount(int n);
    void workerMain(CollectorWorker *worker);
    void informationMain();
    void shutDown();

    void queueNewEvents();
    int queueEvent(int i);
    void resetPendingEvents();
    void offerQueuedEvents();
    bool takeNextEvent(TakenEvent &taken);
    void finishEvent(UsageEvent *event, bool sent);
    bool isSendable(const UsageEvent &event) const;
    bool hasSendableLocked() const;
    ReportFields fieldsSnapshot();

    CollectorSetup m_setup;
    HostProfile m_profile;

    std::mutex m_fieldsLock;
    ReportFields m_fields;
    std::atomic<int> m_ready{0};
    CollectorConfig m_config;
    CLogFile m_logFile;

    ManualResetEvent m_workersEnded;
    std::vector<std::unique_ptr<UsageEvent>> m_queue;
    size_t m_firstOpen = 0; // events before it are Sent or Failed
    std::list<std::unique_ptr<CollectorWorker>> m_workers;
    std::vector<std::thread> m_endedThreads;
    std::mutex m_workersLock;
    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    WorkerSignals m_signals;
    std::atomic<int> m_workerCount{0};
    std::thread m_informationThread;
    std::atomic<bool> m_stopped{false};
};
