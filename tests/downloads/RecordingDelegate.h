/*
 * Stores the manager's finish, progress and error reports in public vectors in order of arrival,
 * then calls the hook for that kind of report if a test has set one. Since the entry is stored
 * first, a hook that stops or starts a task already finds its own report recorded. A test reads
 * the vectors while its event loop turns.
 */
#pragma once
// An owner of the download manager that records every report and can react to it the way
// the main window does (stop, start again) from inside the call.
#include "NetWorkDelegate.h"

#include <QString>
#include <QVector>
#include <functional>

class RecordingDelegate : public NetWorkDelegate {
public:
    struct Error {
        int id;
        QString message;
        int code;
    };
    struct Progress {
        int id;
        quint32 done;
        quint32 total;
    };

    RecordingDelegate(const QString &downloadDir, const QString &dataDir)
        : m_downloadDir(downloadDir), m_dataDir(dataDir) {}

    void taskFinished(int taskId) override {
        finished.append(taskId);
        if (onFinished)
            onFinished(taskId);
    }
    void reservedTaskHook(int) override {}
    void taskProgress(int taskId, quint32 done, quint32 total) override {
        progress.append({taskId, done, total});
        if (onProgress)
            onProgress(taskId, done, total);
    }
    bool taskError(int taskId, const QString &message, int code) override {
        errors.append({taskId, message, code});
        // The hook gets a reference into the vector, good only until errors is cleared or grows.
        if (onError)
            onError(errors.last());
        // Read after the hook ran, so onError can still choose the answer to its own report.
        return dropOnError;
    }
    QString downloadDir() override { return m_downloadDir; }
    QString dataDir() override { return m_dataDir; }

    QVector<Progress> progressOf(int taskId) const {
        QVector<Progress> result;
        for (const Progress &entry : progress) {
            if (entry.id == taskId)
                result.append(entry);
        }
        return result;
    }
    int errorCount(int code) const {
        int count = 0;
        for (const Error &error : errors)
            count += error.code == code ? 1 : 0;
        return count;
    }

    QVector<int> finished;
    QVector<Progress> progress;
    QVector<Error> errors;
    bool dropOnError = false;
    // Hooks run inside the manager's call; locals they capture by reference must still exist then.
    std::function<void(int)> onFinished;
    std::function<void(int, quint32, quint32)> onProgress;
    std::function<void(const Error &)> onError;

private:
    QString m_downloadDir;
    QString m_dataDir;
};
