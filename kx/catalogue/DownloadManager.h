#pragma once
#include "DownloadItem.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QSet>
#include <QSslError>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>

class NetWorkDelegate;
class OrderedFileWriter;
class XLDL;

// Fetches files for its owner on one of two engines: the download engine (polled every
// second) or the own HTTP downloader, which writes <dir>/<fileName>.tmp and resumes it with a
// range request. Tasks are named by ids that grow across runs; the list lives in
// <dataDir>/download.xml, written once per batch of changes: a new task by the next turn of the
// event loop, other changes at most a few times a second, each through the file writer, so that
// no save waits for the disk; everything is on the disk when shutdown() returns. GUI thread
// only; the owner may call back into the manager from every report.
class DownloadManager : public QObject {
    Q_OBJECT

public:
    // engine: the binding to use, taken over (default: XLDLImpl::instance()), started at the
    // first engine task or engine data to remove; shutdown() deletes it. writer: the program's
    // file writer, not owned (default: one of the manager's own).
    explicit DownloadManager(NetWorkDelegate *owner, XLDL *engine = nullptr, OrderedFileWriter *writer = nullptr);
    ~DownloadManager() override;

    // The task's id; 0 without an owner. A refused start (address not http(s), file name not
    // one path component) gets an id too and is reported to the owner as a failure with
    // NetWorkDelegate::RefusedStart once control is back in the event loop, unless the task is
    // stopped first. A task of the same URL, folder and file name that is running keeps
    // running and its id is returned; one that is not running is resumed (HTTP) from its .tmp.
    int start(const QUrl &url, const QString &fileName, const QString &dir, bool useEngine);
    void stop(int taskId, bool remove, bool deleteFile);
    void stopAll(bool remove, bool deleteFiles);
    // Stops and forgets, with their partial data, the tasks that stale() names; the list goes
    // to the writer on return.
    void forgetTasks(const std::function<bool(int taskId, const QString &dir, const QString &fileName)> &stale);
    // Removes the partial data of either downloader left in folder for a file name that no task
    // names and that ours() accepts (a name the owner gives its downloads): what a run killed
    // between a download's first bytes and the save of its task left behind.
    void removeOrphanedData(const QString &folder, const std::function<bool(const QString &fileName)> &ours);
    // Stops every transfer, keeps every task, and shuts the engine down. Called once, last.
    void shutdown();
    // An HTTP transfer that brings nothing for this long fails (and is resumed by the next
    // start of its task), as the engine ends a stalled one. One minute unless set.
    void setStallLimit(int ms) { m_stallLimitMs = ms; }

private slots:
    void OnDownloadFinished(QNetworkReply *reply);
    void OnSslErrors(const QList<QSslError> &errors);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // Told which reply: asking sender() looks through every connection to this object, a
    // search through all the transfers' for each piece of data that arrives.
    void OnUpdateDownloadProgress(QNetworkReply *reply, qint64 downloaded, qint64 total);
    void OnReadyRead(QNetworkReply *reply);
    int startEngine(const QUrl &url, const QString &fileName, const QString &folder);
    int startHttp(const QUrl &url, const QString &fileName, const QString &folder, bool folderGiven);
    // Opens the task's .tmp, appended to when resuming; true when the download resumes.
    bool openPartial(DownloadItem *item, bool resume);
    void sendRequest(DownloadItem *item, bool withRange);
    void decideBody(DownloadItem *item);
    bool writeReceived(DownloadItem *item);
    void detachReply(DownloadItem *item);
    void finishHttp(int taskId);
    void failHttp(int taskId, const QString &message, int code);
    void endIfStalled(int taskId);
    void pollEngineTask(int taskId);
    void reportEngineError(int taskId, int code);
    void deleteEngineTempFiles(const QString &fileName, const QString &folder, bool log);
    void addItem(DownloadItem *item);
    // Out of the lists, not deleted.
    void takeItem(DownloadItem *item);
    void removeItem(DownloadItem *item);
    int refuseStart(const QString &reason);
    // A new task of a target replaces the older ones of that target (all but keepId) and takes
    // over their partial data where its downloader can use it.
    void replaceTasksOf(const QString &fileName, const QString &folder, int keepId, int newEngine);

    DownloadItem *findItem(int taskId) const;
    DownloadItem *itemForReply(QObject *reply) const;
    DownloadItem *findTask(const QUrl &url, const QString &fileName, const QString &folder, int engine) const;
    DownloadItem *createItem(const QUrl &url, const QString &fileName, const QString &folder, int engine);
    QString folderFor(const QString &dir) const;
    void loadList();
    void saveList();
    enum class SaveUrgency { NextTurn, Batched };
    void saveListSoon(SaveUrgency urgency);

    NetWorkDelegate *m_owner;
    XLDL *engine();
    XLDL *m_engine;
    bool m_engineStarted = false;
    bool m_shutDown = false;
    std::unique_ptr<OrderedFileWriter> m_ownWriter;
    OrderedFileWriter *m_writer;
    QNetworkAccessManager m_network;
    std::map<int, DownloadItem *> m_items;          // by id: the order of creation
    QMultiHash<QString, DownloadItem *> m_byTarget; // by <folder>/<file name>
    QTimer m_saveTimer;
    QElapsedTimer m_sinceSave;
    int m_lastId = 0;
    int m_timerId = 0;
    int m_stallLimitMs = 60000;
    QByteArray m_buffer; // between a reply and its .tmp
    QSet<int> m_refused; // refused starts not reported yet
};
