/*
 * Queues usage events in memory and sends them from worker threads. addEvent stamps and appends an
 * event, marks it Queued and wakes a worker; the worker takes the first sendable event, works out
 * its duration, sends it with a copy of the common fields and marks it Sent or Failed. The
 * information thread fills in the machine's fields and then sets m_ready, before which no event is
 * taken. stop gives sendable events up to its pause to go out, then shutDown ends and joins the
 * threads.
 */
#include "UsageCollector.h"

#include "CollectorText.h"
#include "CollectorWorker.h"
#include "DebugTrace.h"

#include <win/DeploymentSettings.h>

#include <QDateTime>

#include <algorithm>

CollectorSetup CollectorSetup::forHost(CollectorHost host) {
    CollectorSetup setup;
    setup.host = host;
    setup.usageLogHost = win::DeploymentSettings::value(QStringLiteral("UsageLogHost"));
    setup.machineInfo = gatherMachineInfo;
    setup.clock = [] { return QDateTime::currentSecsSinceEpoch(); };
    return setup;
}

UsageCollector::UsageCollector(CollectorSetup setup) : m_setup(std::move(setup)), m_profile(m_setup.host) {
    // An empty std::function would throw when the information thread calls it.
    if (!m_setup.machineInfo)
        m_setup.machineInfo = gatherMachineInfo;
    if (!m_setup.clock)
        m_setup.clock = [] { return QDateTime::currentSecsSinceEpoch(); };
    setWorkerCount(m_profile.workerRequest());
    m_logFile.setInstallPath(m_setup.installPath);
    m_logFile.readCollectConfig(m_config);
    // Before the information thread can open the gate, so no report leaves without them.
    applyConfig();
    m_informationThread = std::thread(&UsageCollector::informationMain, this);
}

UsageCollector::~UsageCollector() {
    if (!m_stopped.exchange(true))
        shutDown();
}

// Brings the number of workers to n, with 0 meaning 2. From 5 workers to 2, delta is -3 and three
// retire signals go out. Retiring workers leave by themselves, so the returned count may still
// include them.
int UsageCollector::setWorkerCount(int n) {
    if (n == 0)
        n = 2;
    const int delta = n - m_workerCount.load();
    if (delta >= 1) {
        // Held while worker->thread is assigned: a worker that ends at once needs this lock before
        // it can move that handle away.
        std::lock_guard<std::mutex> guard(m_workersLock);
        for (int i = 0; i < delta; ++i) {
            const int index = static_cast<int>(m_workers.size());
            m_workers.push_back(std::make_unique<CollectorWorker>(index, m_setup.usageLogHost));
            CollectorWorker *worker = m_workers.back().get();
            // Counted before the thread runs, so a stop that comes at once still waits for it.
            ++m_workerCount;
            // No pause between starts: the hall starts its collector before its window shows.
            worker->thread = std::thread(&UsageCollector::workerMain, this, worker);
        }
    } else {
        m_signals.releaseRetire(std::min(m_workerCount.load(), -delta));
    }
    return m_workerCount.load();
}

void UsageCollector::workerMain(CollectorWorker *worker) {
    while (m_signals.wait() == WorkerSignals::Signal::Work) {
        TakenEvent taken;
        if (!takeNextEvent(taken))
            continue;
        UsageEvent &event = *taken.event;
        // An ordinary event is taken only when a later one exists, so next is set here: times 100
        // and 107 give a duration of 7. A special event may be the last one and have no next.
        if (m_profile.isSpecial(event.name))
            event.duration = 1;
        else
            event.duration = static_cast<qint32>(taken.next->time - event.time);
        const int result = worker->requester.sendUsageReport(taken.previous, event, fieldsSnapshot());
        finishEvent(taken.event, result == 1);
        // After a failure too: the events behind it are sendable and must not wait for the
        // next event to wake a worker.
        m_signals.releaseWork();
    }
    {
        std::lock_guard<std::mutex> guard(m_workersLock);
        const auto it = std::find_if(m_workers.begin(), m_workers.end(),
                                     [worker](const std::unique_ptr<CollectorWorker> &w) { return w.get() == worker; });
        // A thread cannot join itself, so it leaves its handle for shutDown to join.
        m_endedThreads.push_back(std::move((*it)->thread));
        m_workers.erase(it);
    }
    // Comes last, so that when the count reaches 0 the handles of all workers are already in
    // m_endedThreads.
    if (--m_workerCount == 0)
        m_workersEnded.set();
}

void UsageCollector::informationMain() {
    // Read before the machine is asked, so a slow answer does not shift the start time, which also
    // goes into the session id.
    const qint64 startTime = m_setup.clock();
    const MachineInfo info = m_setup.machineInfo();
    {
        std::lock_guard<std::mutex> guard(m_fieldsLock);
        m_fields.startTime = startTime;
        m_fields.mac = info.mac;
        m_fields.os = info.os;
        m_fields.sr = info.sr;
        m_fields.ln = info.ln;
        m_fields.sessionid = sessionIdText(startTime, info.mac);
    }
    // Set after the fields are filled: a worker that sees 1 also sees the complete fields.
    m_ready.store(1);
    queueEvent(0);
    // Wake-ups that came before now found the gate closed and were spent.
    offerQueuedEvents();
}

void UsageCollector::applyConfig() {
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    m_fields.appkey = m_config.appkey;
    m_fields.product = m_config.productid;
    m_fields.ver = m_config.version;
    m_fields.source = m_config.sourcedata;
    m_fields.userid = m_config.lastLoginUser;
}

void UsageCollector::setSource(const char *source) {
    const std::string text = limitedText(source, 63);
    {
        std::lock_guard<std::mutex> guard(m_fieldsLock);
        m_fields.source = text;
        // Kept in the config too, or a later applyConfig would bring back the old source.
        m_config.sourcedata = text;
    }
    debugTrace("===SourceData=%s==", text.c_str());
}

ReportFields UsageCollector::fieldsSnapshot() {
    std::lock_guard<std::mutex> guard(m_fieldsLock);
    return m_fields;
}

void UsageCollector::addEvent(const char *name, int gameId, const char *data) {
    if (!name)
        return;
    auto event = std::make_unique<UsageEvent>();
    event->name = limitedText(name, 127);
    event->data = limitedText(data, 63);
    event->gameId = gameId;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        // Stamped under the lock so that times never run backwards along the queue.
        event->time = m_setup.clock();
        // The position in the queue, which only grows; isSendable relies on it.
        event->index = static_cast<int>(m_queue.size());
        m_queue.push_back(std::move(event));
    }
    queueNewEvents();
}

// Wakes workers once per event turned from New to Queued. The wake-up for an ordinary event B
// usually serves the event A before it, which became sendable when B arrived.
void UsageCollector::queueNewEvents() {
    int changed = 0;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        for (size_t i = m_firstOpen; i < m_queue.size(); ++i) {
            if (m_queue[i]->state == EventState::New) {
                m_queue[i]->state = EventState::Queued;
                ++changed;
            }
        }
    }
    m_signals.releaseWork(changed);
}

int UsageCollector::queueEvent(int i) {
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (i < 0 || static_cast<size_t>(i) >= m_queue.size() || m_queue[i]->state != EventState::New)
            return -1;
        m_queue[i]->state = EventState::Queued;
    }
    m_signals.releaseWork();
    return 1;
}

void UsageCollector::offerQueuedEvents() {
    int queued = 0;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        for (size_t i = m_firstOpen; i < m_queue.size(); ++i)
            queued += m_queue[i]->state == EventState::Queued ? 1 : 0;
    }
    m_signals.releaseWork(queued);
}

// Puts unfinished events back to New, which takeNextEvent passes over. A report already under way
// still ends as Sent or Failed through finishEvent.
void UsageCollector::resetPendingEvents() {
    std::lock_guard<std::mutex> guard(m_queueLock);
    for (size_t i = m_firstOpen; i < m_queue.size(); ++i) {
        UsageEvent &event = *m_queue[i];
        if (event.state == EventState::Queued || event.state == EventState::Taken)
            event.state = EventState::New;
    }
}

// Reads the queue's size, so the caller holds m_queueLock. Of three events, indexes 0 and 1 are
// sendable, and 2 only if it is special.
bool UsageCollector::isSendable(const UsageEvent &event) const {
    return m_profile.isSpecial(event.name) || static_cast<size_t>(event.index) + 1 < m_queue.size();
}

// Marks the earliest sendable event Taken, so no other worker gets it. The pointers stay valid
// after the lock is released: the queue owns its events through unique_ptr and never removes one.
bool UsageCollector::takeNextEvent(TakenEvent &taken) {
    if (!m_ready.load())
        return false;
    std::lock_guard<std::mutex> guard(m_queueLock);
    for (size_t i = m_firstOpen; i < m_queue.size(); ++i) {
        UsageEvent &event = *m_queue[i];
        if (event.state != EventState::Queued || !isSendable(event))
            continue;
        event.state = EventState::Taken;
        taken.event = &event;
        taken.previous = i > 0 ? m_queue[i - 1].get() : nullptr;
        taken.next = i + 1 < m_queue.size() ? m_queue[i + 1].get() : nullptr;
        return true;
    }
    return false;
}

void UsageCollector::finishEvent(UsageEvent *event, bool sent) {
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        event->state = sent ? EventState::Sent : EventState::Failed;
        // Workers may finish out of order: with states Sent, Taken, Sent the mark stops at 1, and
        // moves to 3 once the middle event is done.
        while (m_firstOpen < m_queue.size() &&
               (m_queue[m_firstOpen]->state == EventState::Sent || m_queue[m_firstOpen]->state == EventState::Failed))
            ++m_firstOpen;
    }
    m_queueChanged.notify_all();
}

// The caller holds m_queueLock. New counts too, as the state of an event between its append and
// queueNewEvents. A lone ordinary event does not count, so waitUntilIdle does not wait for it.
bool UsageCollector::hasSendableLocked() const {
    for (size_t i = m_firstOpen; i < m_queue.size(); ++i) {
        const UsageEvent &event = *m_queue[i];
        if (event.state == EventState::Taken)
            return true;
        if ((event.state == EventState::New || event.state == EventState::Queued) && isSendable(event))
            return true;
    }
    return false;
}

bool UsageCollector::waitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(m_queueLock);
    return m_queueChanged.wait_for(guard, timeout, [this] { return !hasSendableLocked(); });
}

UsageCollector::Counts UsageCollector::counts() {
    Counts counts;
    std::lock_guard<std::mutex> guard(m_queueLock);
    for (const auto &event : m_queue) {
        if (event->state == EventState::Sent)
            ++counts.sent;
        else if (event->state == EventState::Failed)
            ++counts.failed;
        else
            ++counts.waiting;
    }
    return counts;
}

// The first caller does the work; a later or simultaneous call returns at once, without waiting
// for the threads.
void UsageCollector::stop(std::chrono::milliseconds pause) {
    if (m_stopped.exchange(true))
        return;
    // No need to sit out the whole pause once every sendable report is out.
    waitUntilIdle(pause);
    shutDown();
    debugTrace("[vostra:static_lib] =====StopCollectInfo exit OK!=====");
}

void UsageCollector::shutDown() {
    resetPendingEvents();
    m_signals.setStop();
    m_workersEnded.wait();
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> guard(m_workersLock);
        ended.swap(m_endedThreads);
    }
    for (std::thread &thread : ended)
        thread.join();
    // This thread uses the collector's members, so it has to end before they are destroyed.
    if (m_informationThread.joinable())
        m_informationThread.join();
}
