#include "DownloadManager.h"

#include "DownloadListFile.h"
#include "NetWorkDelegate.h"
#include "OrderedFileWriter.h"
#include "XLDLImpl.h"
#include "XlTaskRecords.h"
#include <win/ReplacingSaveFile.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QTimerEvent>
#include <QVector>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Our own failures of an HTTP task (the .tmp, the final rename, an answer that is not the
// file) travel with the code of an unusable reply.
constexpr int kUnusableReply = QNetworkReply::UnknownContentError;
constexpr int kPendingPollLimit = 6;
constexpr int kEnginePendingCode = 68;
// What Qt may hold of a reply before it stops reading the socket: without a bound it takes in
// as fast as the network delivers, however slowly the .tmp is written.
constexpr qint64 kReadBufferSize = 512 * 1024;
// Read in pieces well below that bound: each read tells Qt's network thread that room is free
// again, so that it reads on while the piece is written.
constexpr int kCopyBufferSize = 64 * 1024;
// A reply names its task: a report finds the task by id.
constexpr char kTaskIdProperty[] = "downloadTaskId";
// A burst of ended tasks is written as one list: the whole file is rewritten and synced.
constexpr int kSaveGapMs = 250;

qint64 contentRangeFirst(const QNetworkReply *reply) {
    // "bytes <first>-<last>/<size>"
    const QByteArray value = reply->rawHeader("Content-Range").trimmed();
    if (!value.startsWith("bytes "))
        return -1;
    const int dash = value.indexOf('-', 6);
    bool ok = false;
    const qint64 first = value.mid(6, dash < 0 ? -1 : dash - 6).trimmed().toLongLong(&ok);
    return ok ? first : -1;
}

QString targetKey(const QString &folder, const QString &fileName) {
    return QDir::cleanPath(folder) + QLatin1Char('/') + fileName;
}

QString targetKey(const DownloadItem *item) {
    return targetKey(item->dir, item->fileName);
}

bool isHttpUrl(const QUrl &url) {
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

DownloadManager::DownloadManager(NetWorkDelegate *owner, XLDL *engine, OrderedFileWriter *writer)
    : m_owner(owner), m_engine(engine), m_ownWriter(writer ? nullptr : std::make_unique<OrderedFileWriter>()),
      m_writer(writer ? writer : m_ownWriter.get()) {
    m_timerId = startTimer(1000, Qt::CoarseTimer);
    connect(&m_network, &QNetworkAccessManager::finished, this, &DownloadManager::OnDownloadFinished);
    m_saveTimer.setSingleShot(true);
    connect(&m_saveTimer, &QTimer::timeout, this, &DownloadManager::saveList);
    loadList();
}

DownloadManager::~DownloadManager() {
    if (!m_shutDown)
        shutdown();
    if (m_saveTimer.isActive()) {
        saveList();
        m_writer->waitForWritten();
    }
    for (const auto &entry : m_items) {
        if (entry.second->reply)
            detachReply(entry.second);
        delete entry.second;
    }
}

QString DownloadManager::folderFor(const QString &dir) const {
    return QDir::cleanPath(dir.isEmpty() ? m_owner->downloadDir() : dir);
}

int DownloadManager::start(const QUrl &url, const QString &fileName, const QString &dir, bool useEngine) {
    if (!m_owner)
        return 0;
    if (!DownloadListFile::isValidFileName(fileName) || !isHttpUrl(url))
        return refuseStart(
            QStringLiteral("download refused: file name \"%1\", address \"%2\"").arg(fileName, url.toString()));
    const QString folder = folderFor(dir);
    return useEngine ? startEngine(url, fileName, folder) : startHttp(url, fileName, folder, !dir.isEmpty());
}

// The owner learns of it as of any failed download, once it holds the id.
int DownloadManager::refuseStart(const QString &reason) {
    qWarning().noquote() << "[Morv]" << reason;
    const int id = ++m_lastId;
    m_refused.insert(id);
    saveListSoon(SaveUrgency::NextTurn);
    QMetaObject::invokeMethod(
        this,
        [this, id, reason] {
            if (m_owner && m_refused.remove(id))
                m_owner->taskError(id, reason, NetWorkDelegate::RefusedStart);
        },
        Qt::QueuedConnection);
    return id;
}

DownloadItem *DownloadManager::createItem(const QUrl &url, const QString &fileName, const QString &folder, int engine) {
    auto *item = new DownloadItem;
    item->id = ++m_lastId;
    item->url = url;
    item->fileName = fileName;
    item->dir = folder;
    item->engine = engine;
    addItem(item);
    // Before its .tmp holds much: a run killed after that resumes from the list.
    saveListSoon(SaveUrgency::NextTurn);
    return item;
}

int DownloadManager::startEngine(const QUrl &url, const QString &fileName, const QString &folder) {
    if (const DownloadItem *running = findTask(url, fileName, folder, DownloadItem::Xunlei);
        running && running->handle && !running->failureReported)
        return running->id;
    replaceTasksOf(fileName, folder, 0, DownloadItem::Xunlei);
    DownloadItem *item = createItem(url, fileName, folder, DownloadItem::Xunlei);
    item->pendingPolls = 0;
    if (QFileInfo::exists(item->targetPath()))
        QFile::remove(item->targetPath());
    auto param = std::make_unique<XlTaskParam>();
    if (XlTaskRecords::fillCreateRecord(param.get(), url.toString(), fileName, folder))
        item->handle = engine()->createTask(param.get());
    else
        qWarning().noquote() << "[Morv] download texts too long for the engine:" << item->targetPath();
    if (!item->handle) {
        item->refused = true; // reported at the next poll, once the caller knows the id
        return item->id;
    }
    XlTaskInfo info;
    XlTaskRecords::resetTaskInfo(&info);
    engine()->queryTaskInfoEx(item->handle, &info);
    engine()->startTask(item->handle);
    XlTaskRecords::resetTaskInfo(&info);
    engine()->queryTaskInfoEx(item->handle, &info);
    return item->id;
}

int DownloadManager::startHttp(const QUrl &url, const QString &fileName, const QString &folder, bool folderGiven) {
    if (folderGiven && !QDir(folder).exists() && !QDir().mkdir(folder))
        qDebug() << "[Morv]Cannot create download store dir";
    DownloadItem *item = findTask(url, fileName, folder, DownloadItem::Http);
    if (item && item->reply)
        return item->id;
    replaceTasksOf(fileName, folder, item ? item->id : 0, DownloadItem::Http);
    const bool resume = item != nullptr;
    if (!item)
        item = createItem(url, fileName, folder, DownloadItem::Http);
    sendRequest(item, openPartial(item, resume));
    return item->id;
}

bool DownloadManager::openPartial(DownloadItem *item, bool resume) {
    const QString tmp = item->tmpPath();
    // The download folder may be anybody's: a link at the .tmp's name holds no data of ours. It
    // is replaced, never written through, and the download starts over.
    item->file.setFileName(tmp);
    if (QFileInfo(tmp).isSymLink()) {
        resume = false;
        if (!win::removeLinkAt(tmp)) {
            item->offset = 0;
            item->fileError = tmp + QStringLiteral(": a link stands at the name and cannot be replaced");
            return false;
        }
    }
    const QIODevice::OpenMode mode = resume ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate;
    const bool opened = item->file.open(mode | QIODevice::Unbuffered);
    item->offset = resume && opened ? item->file.size() : 0;
    item->fileError = opened ? QString() : tmp + QStringLiteral(": ") + item->file.errorString();
    return resume && opened;
}

void DownloadManager::sendRequest(DownloadItem *item, bool withRange) {
    QNetworkRequest request(item->url);
    if (withRange)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(item->offset) + '-');
    item->body = DownloadItem::Body::Undecided;
    item->restartFromZero = false;
    item->drop = false;
    item->stalled = false;
    item->sinceReceived.start();
    QNetworkReply *reply = m_network.get(request);
    reply->setProperty(kTaskIdProperty, item->id);
    reply->setReadBufferSize(kReadBufferSize);
    item->reply = reply;
    connect(reply, &QNetworkReply::sslErrors, this, &DownloadManager::OnSslErrors);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { OnReadyRead(reply); });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, reply](qint64 downloaded, qint64 total) { OnUpdateDownloadProgress(reply, downloaded, total); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (DownloadItem *answered = itemForReply(reply))
            answered->sinceReceived.restart();
    });
}

// Only the file's own bytes go into the .tmp: a 200 (which replaces whatever the .tmp held)
// or a 206 that continues exactly where the .tmp ends. A refused range starts over at 0.
void DownloadManager::decideBody(DownloadItem *item) {
    const QNetworkReply *reply = item->reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool askedRange = reply->request().hasRawHeader("Range");
    item->body = DownloadItem::Body::Rejected;
    if (status == 200) {
        if (item->file.isOpen() && item->file.size() > 0 && !item->file.resize(0))
            item->fileError = item->tmpPath() + QStringLiteral(": ") + item->file.errorString();
        item->offset = 0;
        item->body = DownloadItem::Body::Accepted;
    } else if (status == 206 && contentRangeFirst(reply) == item->offset) {
        item->body = DownloadItem::Body::Accepted;
    } else if ((status == 206 || status == 416) && askedRange) {
        item->restartFromZero = true;
    }
}

// Through one reused buffer: gathering everything available into a fresh array costs a copy
// into new memory for every byte.
bool DownloadManager::writeReceived(DownloadItem *item) {
    if (m_buffer.isEmpty())
        m_buffer.resize(kCopyBufferSize);
    qint64 got;
    while ((got = item->reply->read(m_buffer.data(), m_buffer.size())) > 0) {
        if (!item->fileError.isEmpty())
            continue; // drained, not written
        if (!item->file.isOpen() || item->file.write(m_buffer.constData(), got) != got)
            item->fileError = item->tmpPath() + QStringLiteral(": ") + item->file.errorString();
    }
    return item->fileError.isEmpty();
}

void DownloadManager::OnReadyRead(QNetworkReply *reply) {
    DownloadItem *item = itemForReply(reply);
    if (!item)
        return;
    item->sinceReceived.restart();
    if (item->body == DownloadItem::Body::Undecided)
        decideBody(item);
    if (item->body != DownloadItem::Body::Accepted) {
        reply->readAll(); // an error page, a redirect's body, or the wrong part
        if (item->restartFromZero)
            reply->abort();
        return;
    }
    if (!writeReceived(item))
        reply->abort();
}

void DownloadManager::OnUpdateDownloadProgress(QNetworkReply *reply, qint64 downloaded, qint64 total) {
    const DownloadItem *item = itemForReply(reply);
    if (!item || !m_owner || total <= 0 || item->body != DownloadItem::Body::Accepted)
        return;
    m_owner->taskProgress(item->id, quint32(downloaded + item->offset), quint32(total + item->offset));
}

void DownloadManager::OnSslErrors(const QList<QSslError> &errors) {
    for (const QSslError &error : errors)
        std::fprintf(stderr, "SSL error: %s\n", qPrintable(error.errorString()));
}

void DownloadManager::OnDownloadFinished(QNetworkReply *reply) {
    DownloadItem *item = itemForReply(reply);
    if (!item || !m_owner)
        return; // a reply that was stopped
    if (item->body == DownloadItem::Body::Undecided)
        decideBody(item);
    item->file.close();
    item->reply = nullptr;
    reply->disconnect(this);
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    reply->close();
    reply->deleteLater();
    const int id = item->id;
    if (item->restartFromZero) {
        openPartial(item, false);
        sendRequest(item, false);
    } else if (!item->fileError.isEmpty()) {
        failHttp(id, QStringLiteral("Cannot write the download: ") + item->fileError, kUnusableReply);
    } else if (error != QNetworkReply::NoError) {
        // Reported once the reply has ended: the .tmp then holds every byte that arrived, and a
        // start from inside the report resumes from there.
        if (item->stalled)
            failHttp(id, QStringLiteral("Nothing arrived for %1 ms").arg(m_stallLimitMs), QNetworkReply::TimeoutError);
        else if (error != QNetworkReply::OperationCanceledError)
            failHttp(id, errorText, error);
    } else if (item->body != DownloadItem::Body::Accepted) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        failHttp(id, QStringLiteral("The server answered with status %1 instead of the file").arg(status),
                 kUnusableReply);
    } else {
        finishHttp(id);
    }
}

void DownloadManager::finishHttp(int taskId) {
    const DownloadItem *item = findItem(taskId);
    const QString tmp = item->tmpPath();
    const QString target = item->targetPath();
    if (!QFileInfo(tmp).isFile()) {
        failHttp(taskId, QStringLiteral("The downloaded data is missing: ") + tmp, kUnusableReply);
        return;
    }
    // rename(2) replaces an existing target in one step.
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(target).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        failHttp(taskId, QStringLiteral("Cannot move %1 to %2: %3").arg(tmp, target, reason), kUnusableReply);
        return;
    }
    m_owner->taskFinished(taskId);
    if (DownloadItem *again = findItem(taskId); again && !again->reply) {
        removeItem(again);
        saveListSoon(SaveUrgency::Batched);
    }
}

void DownloadManager::failHttp(int taskId, const QString &message, int code) {
    const bool drop = m_owner->taskError(taskId, message, code);
    DownloadItem *item = findItem(taskId);
    if (!item)
        return;
    item->drop = drop;
    if (drop && !item->reply) {
        removeItem(item);
        saveListSoon(SaveUrgency::Batched);
    }
}

void DownloadManager::detachReply(DownloadItem *item) {
    // Safe inside the reply's own signals: it is only disconnected and aborted here, and
    // deleted once control is back in the event loop.
    QNetworkReply *reply = item->reply;
    item->reply = nullptr;
    reply->disconnect(this);
    if (reply->error() == QNetworkReply::NoError)
        reply->abort(); // a failed reply is already on its way to the end
    reply->deleteLater();
}

void DownloadManager::stop(int taskId, bool remove, bool deleteFile) {
    m_refused.remove(taskId);
    DownloadItem *item = m_owner ? findItem(taskId) : nullptr;
    if (!item)
        return;
    if (item->engine == DownloadItem::Xunlei) {
        if (item->handle) {
            engine()->forceStopTask(item->handle);
            engine()->deleteTask(item->handle);
            item->handle = 0;
        }
        item->refused = false;
        if (deleteFile)
            deleteEngineTempFiles(item->fileName, item->dir, true);
    } else {
        if (item->reply) {
            if (item->body == DownloadItem::Body::Undecided && item->reply->bytesAvailable() > 0)
                decideBody(item);
            if (item->file.isOpen() && item->body == DownloadItem::Body::Accepted)
                writeReceived(item);
            item->file.close();
            detachReply(item);
        }
        if (deleteFile)
            QFile::remove(item->tmpPath());
    }
    if (!remove)
        return;
    removeItem(item);
    saveListSoon(SaveUrgency::Batched);
}

void DownloadManager::replaceTasksOf(const QString &fileName, const QString &folder, int keepId, int newEngine) {
    QVector<DownloadItem *> older;
    const QString key = targetKey(folder, fileName);
    for (auto it = m_byTarget.constFind(key); it != m_byTarget.constEnd() && it.key() == key; ++it) {
        if (it.value()->id != keepId)
            older.append(it.value());
    }
    // On the same downloader the partial data goes to the new task: the engine resumes it for a
    // task of the same address, and the new HTTP task resumes or empties the shared .tmp. The
    // other downloader cannot use it.
    for (const DownloadItem *item : qAsConst(older))
        stop(item->id, true, item->engine != newEngine);
}

void DownloadManager::forgetTasks(const std::function<bool(int, const QString &, const QString &)> &stale) {
    QVector<int> ids;
    for (const auto &entry : m_items) {
        const DownloadItem *item = entry.second;
        if (stale(item->id, item->dir, item->fileName))
            ids.append(item->id);
    }
    for (int id : qAsConst(ids))
        stop(id, true, true);
    if (!ids.isEmpty())
        saveList(); // the batch is this call
}

void DownloadManager::removeOrphanedData(const QString &folder,
                                         const std::function<bool(const QString &fileName)> &ours) {
    // The HTTP downloader's .tmp and the engine's data and record (and the record's fresh copy).
    static const char *const kPartialSuffixes[] = {".tmp", ".dltmp", ".dlcfg", ".dlcfg.new"};
    QStringList patterns;
    for (const char *suffix : kPartialSuffixes)
        patterns << QLatin1Char('*') + QLatin1String(suffix);
    const QString clean = QDir::cleanPath(folder);
    QSet<QString> done;
    for (const QString &name : QDir(clean).entryList(patterns, QDir::Files | QDir::Hidden | QDir::System)) {
        for (const char *suffix : kPartialSuffixes) {
            if (!name.endsWith(QLatin1String(suffix)))
                continue;
            const QString fileName = name.chopped(int(std::strlen(suffix)));
            if (!done.contains(fileName) && !m_byTarget.contains(targetKey(clean, fileName)) && ours(fileName)) {
                done.insert(fileName);
                qDebug().noquote() << "[Morv] partial data of no task removed:" << clean + QLatin1Char('/') + fileName;
                QFile::remove(clean + QLatin1Char('/') + fileName + QLatin1String(".tmp"));
                deleteEngineTempFiles(fileName, clean, false);
            }
            break;
        }
    }
}

void DownloadManager::stopAll(bool remove, bool deleteFiles) {
    QVector<int> ids;
    for (const auto &entry : m_items)
        ids.append(entry.first);
    for (int id : qAsConst(ids))
        stop(id, false, deleteFiles);
    m_refused.clear();
    if (remove) {
        for (const auto &entry : m_items)
            delete entry.second;
        m_items.clear();
        m_byTarget.clear();
    }
    saveList();
    m_network.clearAccessCache();
}

void DownloadManager::shutdown() {
    stopAll(false, false);
    m_writer->waitForWritten();
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    if (m_engineStarted)
        m_engine->unInit();
    delete m_engine;
    m_engine = nullptr;
    m_shutDown = true;
}

XLDL *DownloadManager::engine() {
    // Loaded at its first use: the engine library brings libcurl and its TLS libraries, which
    // a run of the own downloader never needs.
    if (!m_engineStarted) {
        if (!m_engine)
            m_engine = XLDLImpl::instance();
        m_engine->init();
        m_engineStarted = true;
    }
    return m_engine;
}

void DownloadManager::timerEvent(QTimerEvent *event) {
    if (event->timerId() != m_timerId) {
        QObject::timerEvent(event);
        return;
    }
    // The owner may stop and start tasks from any report: work on the ids of this moment.
    QVector<int> ids;
    for (const auto &entry : m_items)
        ids.append(entry.first);
    for (int id : qAsConst(ids)) {
        endIfStalled(id);
        pollEngineTask(id);
    }
}

void DownloadManager::endIfStalled(int taskId) {
    DownloadItem *item = findItem(taskId);
    if (!item || !item->reply || item->stalled || !item->sinceReceived.hasExpired(m_stallLimitMs))
        return;
    qWarning().noquote() << "[Morv] download stalled:" << item->url.toString();
    // The reply ends as aborted; its end reports the failure.
    item->stalled = true;
    item->reply->abort();
}

void DownloadManager::pollEngineTask(int taskId) {
    DownloadItem *item = findItem(taskId);
    if (!item || item->engine != DownloadItem::Xunlei || !m_owner)
        return;
    if (!item->handle) {
        // The engine made no task: the owner hears of it once, as a start that never began.
        if (item->refused) {
            item->refused = false;
            reportEngineError(taskId, kEnginePendingCode);
        }
        return;
    }
    if (item->failureReported)
        return;
    XlTaskInfo info;
    XlTaskRecords::resetTaskInfo(&info);
    engine()->queryTaskInfoEx(item->handle, &info);
    switch (info.state) {
    case XlStatePending:
        qDebug() << "[Morv]: XL DL pending:" << item->pendingPolls;
        if (++item->pendingPolls >= kPendingPollLimit) {
            item->pendingPolls = 0;
            reportEngineError(taskId, kEnginePendingCode);
        }
        break;
    case XlStateFailed:
        item->failureReported = true;
        // What arrived since the last poll stays for the next start: the owner shows it.
        if (info.totalSize > 0)
            m_owner->taskProgress(taskId, quint32(info.downloadedSize), quint32(info.totalSize));
        if (!findItem(taskId))
            return; // stopped from the report
        reportEngineError(taskId, info.errorCode);
        break;
    case XlStateDownloading:
        m_owner->taskProgress(taskId, quint32(info.downloadedSize), quint32(info.totalSize));
        break;
    case XlStateFinished:
        stop(taskId, true, false);
        m_owner->taskFinished(taskId);
        break;
    default:
        break;
    }
}

void DownloadManager::reportEngineError(int taskId, int code) {
    const bool drop = m_owner->taskError(taskId, QString(), 1000 + code);
    DownloadItem *item = findItem(taskId);
    if (!item)
        return;
    item->drop = drop;
    if (!drop)
        return;
    takeItem(item);
    if (item->handle)
        engine()->deleteTask(item->handle);
    deleteEngineTempFiles(item->fileName, item->dir, false);
    m_owner->taskFinished(taskId);
    delete item;
    saveListSoon(SaveUrgency::Batched);
}

void DownloadManager::deleteEngineTempFiles(const QString &fileName, const QString &folder, bool log) {
    auto param = std::make_unique<XlTaskParam>();
    const bool deleted =
        XlTaskRecords::fillDefaultRecord(param.get(), fileName, folder) && engine()->delTempFile(param.get());
    if (log)
        qDebug() << "[Morv]: Delete XL tmp File:" << deleted;
}

void DownloadManager::addItem(DownloadItem *item) {
    m_items[item->id] = item;
    m_byTarget.insert(targetKey(item), item);
}

void DownloadManager::takeItem(DownloadItem *item) {
    m_items.erase(item->id);
    m_byTarget.remove(targetKey(item), item);
}

void DownloadManager::removeItem(DownloadItem *item) {
    takeItem(item);
    if (item->reply)
        detachReply(item);
    delete item;
}

DownloadItem *DownloadManager::findItem(int taskId) const {
    const auto found = m_items.find(taskId);
    return found == m_items.end() ? nullptr : found->second;
}

DownloadItem *DownloadManager::itemForReply(QObject *reply) const {
    if (!reply)
        return nullptr;
    DownloadItem *item = findItem(reply->property(kTaskIdProperty).toInt());
    return item && item->reply == reply ? item : nullptr;
}

DownloadItem *DownloadManager::findTask(const QUrl &url, const QString &fileName, const QString &folder,
                                        int engine) const {
    // Of several, the first made, as a walk through the list in its order finds it.
    DownloadItem *first = nullptr;
    const QString key = targetKey(folder, fileName);
    for (auto it = m_byTarget.constFind(key); it != m_byTarget.constEnd() && it.key() == key; ++it) {
        DownloadItem *item = it.value();
        if (item->engine == engine && item->url == url && (!first || item->id < first->id))
            first = item;
    }
    return first;
}

void DownloadManager::loadList() {
    if (!m_owner)
        return;
    const DownloadListFile::Contents contents = DownloadListFile(m_owner->dataDir() + "/download.xml").load();
    m_lastId = contents.lastId;
    for (const DownloadRecord &record : contents.records) {
        auto *item = new DownloadItem;
        item->id = record.id;
        item->url = record.url;
        item->fileName = record.fileName;
        item->dir = record.dir;
        item->engine = record.engine;
        addItem(item);
    }
}

void DownloadManager::saveListSoon(SaveUrgency urgency) {
    const qint64 gap = m_sinceSave.isValid() ? kSaveGapMs - m_sinceSave.elapsed() : 0;
    const int delay = urgency == SaveUrgency::NextTurn ? 0 : int(qBound<qint64>(0, gap, kSaveGapMs));
    if (!m_saveTimer.isActive() || m_saveTimer.remainingTime() > delay)
        m_saveTimer.start(delay);
}

void DownloadManager::saveList() {
    m_saveTimer.stop();
    if (!m_owner)
        return;
    m_sinceSave.start();
    DownloadListFile::Contents contents;
    contents.lastId = m_lastId;
    contents.records.reserve(int(m_items.size()));
    for (const auto &entry : m_items) {
        const DownloadItem *item = entry.second;
        contents.records.append({item->id, item->url, item->fileName, item->dir, item->engine});
    }
    m_writer->write(m_owner->dataDir() + "/download.xml", DownloadListFile::text(contents));
}
