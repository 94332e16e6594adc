#pragma once
#include <QString>

// How the download manager reports to its owner. Called on the GUI thread; an owner may call
// back into the manager (stop, start) from any of these.
class NetWorkDelegate {
public:
    // The code of a start the manager refused (an address that is not http(s), a file name
    // that is not one path component). Reported after start() has returned the task's id;
    // the task is never in the list.
    static constexpr int RefusedStart = -1;

    virtual ~NetWorkDelegate() = default;
    // The task has ended; when it succeeded its file is complete at <dir>/<fileName>.
    virtual void taskFinished(int taskId) = 0;
    // Never called; kept for the interface's layout.
    virtual void reservedTaskHook(int) = 0;
    // Bytes of the file present and its total size, both from the start of the file.
    virtual void taskProgress(int taskId, quint32 done, quint32 total) = 0;
    // A task failed: a network error value of the HTTP downloader, 1000 + the engine's code,
    // 1068 for an engine task that never began, or RefusedStart. True: forget the task.
    virtual bool taskError(int taskId, const QString &message, int code) = 0;
    // The folder used when a start names none.
    virtual QString downloadDir() = 0;
    // The folder that holds download.xml.
    virtual QString dataDir() = 0;
};
