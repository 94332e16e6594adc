#pragma once
// The engine behind the XL_ functions: the task table, shared by every caller thread, and one
// transfer thread that runs every started task on a curl multi handle. Callers hand commands
// to that thread and wake it; only it touches transfers.
#include "XlTask.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class XlEngine {
public:
    static XlEngine &instance();

    bool init();
    bool unInit();

    XlTaskHandle createTask(XlTaskOrder order);
    bool startTask(XlTaskHandle handle);
    // wait: return only once the transfer has let go of its files.
    bool stopTask(XlTaskHandle handle, bool wait);
    bool deleteTask(XlTaskHandle handle);
    bool queryTask(XlTaskHandle handle, XlTaskInfo *info) const;
    bool deleteTempFiles(const std::string &folder, const std::string &fileName, std::int32_t kinds);
    bool addRequestHeader(XlTaskHandle handle, const std::string &header);
    bool setExpectedSize(XlTaskHandle handle, std::int64_t size);

    void setSpeedLimit(std::int64_t bytesPerSecond);
    void setUserAgent(const std::string &userAgent);
    void setProxyMode(std::int32_t mode);
    bool fileSize(const std::string &url, std::int64_t *size) const;

private:
    XlEngine();
    ~XlEngine();

    struct Command {
        enum Kind { Start, Stop } kind;
        std::shared_ptr<XlTask> task;
        XlTransferSettings settings;
        std::shared_ptr<std::promise<void>> done; // Stop with wait
    };
    void post(Command command);
    void run();
    void runCommand(Command &command, bool quitting, std::map<CURL *, std::shared_ptr<XlTask>> *active);
    std::shared_ptr<XlTask> find(XlTaskHandle handle) const;
    XlTaskHandle nextHandle();

    mutable std::mutex m_mutex;
    std::map<XlTaskHandle, std::shared_ptr<XlTask>> m_tasks;
    std::deque<Command> m_commands;
    XlTransferSettings m_settings;
    XlTaskHandle m_lastHandle = 0;
    bool m_running = false;
    bool m_quit = false;
    CURLM *m_multi = nullptr;
    std::thread m_thread;
};
