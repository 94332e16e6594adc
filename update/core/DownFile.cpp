/*
 * Streams a download into a ".part" file and moves it to its final name on success. The worker's
 * calls run from OnDownLoadBegin through OnDownLoadData to OnDownLoadEnd; the bytes collect in
 * m_pending and reach the disk in batches. m_manger counts them as well, and its samples come back
 * through OnDownLoadSpeed and go on to the entrust.
 */
#include "DownFile.h"

#include <QFile>

#include <cstdio>

DownFile::DownFile(DownFileEntrust *entrust, int stallTimeoutMs)
    : m_entrust(entrust), m_stallTimeoutMs(stallTimeoutMs) {}

DownFile::~DownFile() = default;

void DownFile::Start(const QString &url, const QString &path, const QString &headers) {
    m_url = url;
    m_path = path;
    // OnDownLoadEnd fills in a general message only while this is empty, so an old text would hide
    // the new cause.
    m_error.clear();
    m_manger.SetEntrust(this);
    DownLoadRequest request = MakeUpdaterRequest(url, this, true);
    request.headers = headers;
    request.stallTimeoutMs = m_stallTimeoutMs;
    StartDownLoad(request);
}

bool DownFile::OnDownLoadBegin(qint64 contentLength) {
    m_writeFailed = false;
    // Written beside the target and renamed over it once whole. No fsync: the package's MD5 is
    // checked before it is used, also after a crash.
    m_file = std::make_unique<QFile>(m_path + QStringLiteral(".part"));
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        // The worker ends without OnDownLoadEnd after a refusal: report the end here.
        m_error = QStringLiteral("cannot create %1: %2").arg(m_path, m_file->errorString());
        m_file.reset();
        if (m_entrust)
            m_entrust->OnDownFileEnd(false);
        return false;
    }
    m_pending.clear();
    m_pending.reserve(WriteBatchBytes);
    m_manger.SetTotal(quint64(contentLength));
    return true;
}

void DownFile::OnDownLoadData(bool ok, const char *data, unsigned length) {
    if (length == 0)
        return;
    // Counted on arrival, so the progress can run ahead of what is on disk by the batch still
    // pending.
    m_manger.AddBytes(length);
    m_pending.append(data, int(length));
    if (m_pending.size() >= WriteBatchBytes)
        writePending();
}

void DownFile::writePending() {
    // A short write counts as a failure too. After the first one later batches are dropped, which
    // keeps the first error text.
    if (!m_writeFailed && m_file->write(m_pending) != m_pending.size()) {
        m_writeFailed = true;
        m_error = QStringLiteral("cannot write %1: %2").arg(m_path, m_file->errorString());
    }
    // Unlike clear(), this keeps the reserved capacity for the next batch.
    m_pending.resize(0);
}

void DownFile::OnDownLoadEnd(bool ok, bool stopped) {
    bool complete = false;
    if (m_file) {
        // The last, partly filled batch has to be written before complete is worked out, because
        // its failure counts too.
        writePending();
        complete = ok && !m_writeFailed;
        m_file->close();
        // QFile::rename would refuse an existing target; std::rename replaces it on POSIX systems.
        if (complete && std::rename(QFile::encodeName(m_file->fileName()).constData(),
                                    QFile::encodeName(m_path).constData()) != 0) {
            complete = false;
            m_error = QStringLiteral("cannot save %1").arg(m_path);
        }
        if (!complete)
            m_file->remove();
        m_file.reset();
    } else if (m_error.isEmpty()) {
        m_error = QStringLiteral("the download of %1 failed").arg(m_url);
    }
    if (!ok && m_error.isEmpty())
        m_error = QStringLiteral("the download of %1 broke off").arg(m_url);
    if (!stopped && m_entrust)
        m_entrust->OnDownFileEnd(complete);
}

void DownFile::OnDownLoadSpeed(quint64 received, quint64 total, unsigned speed, float fraction) {
    if (m_entrust)
        m_entrust->OnDownFileProgress(received, total, speed, fraction);
}
