/*
 * Runs downloads on one background thread around a curl multi handle, while callers on other
 * threads work on a task table under m_mutex. Starting or stopping a task queues a Command and
 * wakes the thread; run() takes the whole queue in one swap, carries it out without the lock, then
 * lets curl move data and collects finished transfers. init() must come before startTask(), and
 * unInit() ends the thread and empties the table, so earlier handles stop resolving.
 */
#include "XlEngine.h"

#include <cerrno>
#include <unistd.h>

namespace {

std::once_flag g_curlInit;

} // namespace

XlEngine &XlEngine::instance() {
    static XlEngine engine;
    return engine;
}

XlEngine::XlEngine() {
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

XlEngine::~XlEngine() {
    // A std::thread still joinable at destruction would terminate the process, so the thread is
    // joined here if it runs.
    unInit();
}

bool XlEngine::init() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running)
        return true;
    m_multi = curl_multi_init();
    if (!m_multi)
        return false;
    // unInit() leaves the flag true; without this reset a second init() would start a thread that
    // quits on its first pass.
    m_quit = false;
    m_running = true;
    m_thread = std::thread(&XlEngine::run, this);
    return true;
}

bool XlEngine::unInit() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running)
            return false;
        m_quit = true;
    }
    // Wakes the thread out of its poll. The join happens without m_mutex because run() takes that
    // lock on each pass and could otherwise never see m_quit.
    curl_multi_wakeup(m_multi);
    m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_tasks.clear();
    // Stops posted after the thread's last look: every transfer has ended by now.
    for (Command &command : m_commands) {
        if (command.done)
            command.done->set_value();
    }
    m_commands.clear();
    curl_multi_cleanup(m_multi);
    m_multi = nullptr;
    return true;
}

XlTaskHandle XlEngine::nextHandle() {
    // Call with m_mutex held. Once the counter wraps, 0 and numbers still in the table are
    // skipped: with 1 and 2 in use, the handle after the largest value is 3.
    do {
        ++m_lastHandle;
    } while (m_lastHandle == 0 || m_tasks.count(m_lastHandle));
    return m_lastHandle;
}

XlTaskHandle XlEngine::createTask(XlTaskOrder order) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const XlTaskHandle handle = nextHandle();
    m_tasks.emplace(handle, std::make_shared<XlTask>(handle, std::move(order)));
    return handle;
}

// Call with m_mutex held. The returned shared_ptr keeps the task alive even if its handle is
// erased afterwards.
std::shared_ptr<XlTask> XlEngine::find(XlTaskHandle handle) const {
    const auto it = m_tasks.find(handle);
    return it == m_tasks.end() ? nullptr : it->second;
}

// Call with m_mutex held: it guards the queue, and unInit() frees m_multi under it.
// curl_multi_wakeup may be called while another thread is inside the poll.
void XlEngine::post(Command command) {
    m_commands.push_back(std::move(command));
    curl_multi_wakeup(m_multi);
}

bool XlEngine::startTask(XlTaskHandle handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::shared_ptr<XlTask> task = find(handle);
    if (!task || !m_running)
        return false;
    if (task->isActive())
        return true;
    task->setState(XlStatePending);
    // The command carries a copy of the settings, so later changes to speed limit, user agent or
    // proxy reach only tasks started after them.
    post({Command::Start, task, m_settings, nullptr});
    return true;
}

bool XlEngine::stopTask(XlTaskHandle handle, bool wait) {
    std::future<void> stopped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::shared_ptr<XlTask> task = find(handle);
        if (!task)
            return false;
        if (!task->isActive())
            return true;
        auto done = wait ? std::make_shared<std::promise<void>>() : nullptr;
        if (done)
            stopped = done->get_future();
        post({Command::Stop, task, {}, done});
    }
    // Waits outside the lock, since the transfer thread needs m_mutex to pick up the command.
    // Without wait the future is invalid and the call returns at once.
    if (stopped.valid())
        stopped.wait();
    return true;
}

bool XlEngine::deleteTask(XlTaskHandle handle) {
    // stopTask() locks m_mutex itself, so the lock is taken only after it returns. If another
    // caller erased the handle in between, erase() finds nothing and the result is false.
    if (!stopTask(handle, true))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tasks.erase(handle) > 0;
}

bool XlEngine::queryTask(XlTaskHandle handle, XlTaskInfo *info) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::shared_ptr<XlTask> task = find(handle);
    if (!task || !info)
        return false;
    task->fillInfo(info);
    return true;
}

// The lock is held to the end, so no task can be started on these files during the removal. A
// missing file is no failure, but something must have been removed: data present and info absent
// gives true, both absent gives false.
bool XlEngine::deleteTempFiles(const std::string &folder, const std::string &fileName, std::int32_t kinds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string data = XlTask::tempPath(folder, fileName, XlTempData);
    for (const auto &entry : m_tasks) {
        if (entry.second->isActive() && entry.second->dataPath() == data)
            return false;
    }
    bool removed = false;
    bool failed = false;
    for (XlTempKind kind : {XlTempData, XlTempInfo}) {
        if (!(kinds & kind))
            continue;
        if (::unlink(XlTask::tempPath(folder, fileName, kind).c_str()) == 0)
            removed = true;
        else if (errno != ENOENT)
            failed = true;
    }
    return removed && !failed;
}

bool XlEngine::addRequestHeader(XlTaskHandle handle, const std::string &header) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::shared_ptr<XlTask> task = find(handle);
    // Orders can be changed only while the task is idle; after startTask() has set it pending,
    // this returns false.
    if (!task || task->state() != XlStateIdle)
        return false;
    task->order().headers.push_back(header);
    return true;
}

bool XlEngine::setExpectedSize(XlTaskHandle handle, std::int64_t size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::shared_ptr<XlTask> task = find(handle);
    if (!task || task->state() != XlStateIdle)
        return false;
    task->order().expectedSize = size;
    return true;
}

void XlEngine::setSpeedLimit(std::int64_t bytesPerSecond) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.maxBytesPerSecond = bytesPerSecond;
}

void XlEngine::setUserAgent(const std::string &userAgent) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.userAgent = userAgent;
}

void XlEngine::setProxyMode(std::int32_t mode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings.proxyMode = mode;
}

// Asks for the headers alone, on the caller's thread with its own easy handle, and can block for
// up to 30 seconds. The settings are copied first so that the lock isn't held meanwhile. A length
// of -1 means the server gave none and counts as failure, as do HTTP errors; *size is then left as
// it was.
bool XlEngine::fileSize(const std::string &url, std::int64_t *size) const {
    XlTransferSettings settings;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        settings = m_settings;
    }
    CURL *easy = curl_easy_init();
    if (!easy)
        return false;
    XlTask::applyRequestOptions(easy, url, settings);
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, 30L);
    curl_off_t length = -1;
    const bool ok = curl_easy_perform(easy) == CURLE_OK &&
                    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0;
    curl_easy_cleanup(easy);
    if (ok && size)
        *size = length;
    return ok;
}

void XlEngine::runCommand(Command &command, bool quitting, std::map<CURL *, std::shared_ptr<XlTask>> *active) {
    XlTask &task = *command.task;
    if (command.kind == Command::Start) {
        if (quitting) {
            // During shutdown a queued start never opens a transfer.
            task.setState(XlStateStopped);
        } else if (!task.easy() && task.begin(command.settings, m_multi)) {
            (*active)[task.easy()] = command.task;
        }
        return;
    }
    const auto it = task.easy() ? active->find(task.easy()) : active->end();
    if (it != active->end()) {
        task.halt(m_multi);
        active->erase(it);
    } else if (task.isActive()) {
        // Active, but with no transfer in the map: only the state needs changing.
        task.setState(XlStateStopped);
    }
    // Signalled last, so a waiting stopTask() returns only after halt().
    if (command.done)
        command.done->set_value();
}

void XlEngine::run() {
    std::map<CURL *, std::shared_ptr<XlTask>> active;
    for (;;) {
        std::deque<Command> commands;
        bool quit;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            commands.swap(m_commands);
            quit = m_quit;
        }
        for (Command &command : commands)
            runCommand(command, quit, &active);
        if (quit)
            break;
        int running = 0;
        curl_multi_perform(m_multi, &running);
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            // Read before complete(), which receives the multi handle: curl's message doesn't
            // outlive the removal of its easy handle. While complete() returns false, the task
            // stays in the map.
            const CURLcode result = message->data.result;
            const auto it = active.find(message->easy_handle);
            if (it != active.end() && it->second->complete(result, m_multi))
                active.erase(it);
        }
        const auto now = std::chrono::steady_clock::now();
        for (const auto &entry : active)
            entry.second->sampleSpeed(now);
        // Sleeps until there is socket activity, a wakeup or the timeout; the shorter 200 ms keeps
        // speed samples coming while transfers run.
        curl_multi_poll(m_multi, nullptr, 0, active.empty() ? 1000 : 200, nullptr);
    }
    // Transfers still open at quit end here, before unInit() gets past its join and frees the
    // multi handle.
    for (const auto &entry : active)
        entry.second->halt(m_multi);
}
