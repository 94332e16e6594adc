/*
 * Carries file contents from the calling threads to a worker object on a thread of its own.
 * write() queues take(), which notes the content and posts one writeWaiting() for everything
 * gathered by then; waitForWritten() and isOnDisk() instead block on a call that empties the same
 * queue. Queue and failure set are touched on the worker's thread alone, so they need no lock. The
 * blocking calls must not be made from inside the commit function: that thread would wait for
 * itself.
 */
#include "OrderedFileWriter.h"

#include <win/ReplacingSaveFile.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QtDebug>

// Lives on the writer's thread; every call reaches it as a queued call, so calls keep the order
// in which they were made.
class OrderedFileWriter::Worker : public QObject {
public:
    explicit Worker(Commit commit) : m_commit(std::move(commit)) {}

    void take(const QString &path, const QByteArray &content) {
        // A path stands in m_order once, while m_waiting holds its content. After A1, B1, A2 the
        // order is still A, B, and A2 is written first.
        if (!m_waiting.contains(path))
            m_order.append(path);
        m_waiting.insert(path, content);
        // After the calls queued by now: a burst of contents of one file is written once.
        if (!m_writePosted) {
            m_writePosted = true;
            QMetaObject::invokeMethod(
                this, [this] { writeWaiting(); }, Qt::QueuedConnection);
        }
    }

    void writeWaiting() {
        // Cleared before the loop, so a later take() posts anew. A blocking call may have emptied
        // the queue already; the posted call then finds nothing to do.
        m_writePosted = false;
        while (!m_order.isEmpty()) {
            const QString path = m_order.takeFirst();
            const QByteArray content = m_waiting.take(path);
            QString error;
            if (m_commit(path, content, &error)) {
                m_failed.remove(path);
            } else {
                m_failed.insert(path);
                qWarning().noquote() << "[Morv] cannot save" << path << ":" << error;
            }
        }
    }

    bool failed(const QString &path) const { return m_failed.contains(path); }

private:
    const Commit m_commit;
    QStringList m_order; // files with a content waiting, the first handed over first
    QHash<QString, QByteArray> m_waiting;
    QSet<QString> m_failed; // files whose last write failed
    bool m_writePosted = false;
};

OrderedFileWriter::OrderedFileWriter(Commit commit) : m_worker(new Worker(std::move(commit))) {
    m_thread.setObjectName(QStringLiteral("file writer"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

OrderedFileWriter::~OrderedFileWriter() {
    // The order matters: quit() ends the event loop, which would leave queued contents unwritten,
    // and the worker may be deleted only once its thread has finished.
    waitForWritten();
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void OrderedFileWriter::write(const QString &path, const QByteArray &content) {
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        m_worker, [worker, path, content] { worker->take(path, content); }, Qt::QueuedConnection);
}

void OrderedFileWriter::waitForWritten() {
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        m_worker, [worker] { worker->writeWaiting(); }, Qt::BlockingQueuedConnection);
}

bool OrderedFileWriter::isOnDisk(const QString &path) {
    Worker *worker = m_worker;
    bool written = false;
    QMetaObject::invokeMethod(
        m_worker,
        [worker, &path, &written] {
            // Capturing locals by reference works because the caller blocks until this has run. A
            // path never handed over counts as written.
            worker->writeWaiting();
            written = !worker->failed(path);
        },
        Qt::BlockingQueuedConnection);
    return written;
}

bool OrderedFileWriter::replaceFile(const QString &path, const QByteArray &content, QString *error) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    win::ReplacingSaveFile file(path, win::ReplacingSaveFile::LinkAtName::FollowLink);
    if (file.open() && file.write(content) && file.commit())
        return true;
    *error = file.errorString();
    return false;
}
