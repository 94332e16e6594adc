#include "DownFile.h"

#include <QSaveFile>

DownFile::DownFile(DownFileEntrust *entrust) : m_entrust(entrust) {}

DownFile::~DownFile() = default;

void DownFile::Start(const QString &url, const QString &path, const QString &headers) {
    m_url = url;
    m_path = path;
    m_error.clear();
    m_manger.SetEntrust(this);
    DownLoadRequest request;
    request.agent = QStringLiteral("pp");
    request.url = url;
    request.entrust = this;
    request.readSize = 10000;
    request.headers = headers;
    request.queryContentLength = true;
    StartDownLoad(request);
}

bool DownFile::OnDownLoadBegin(qint64 contentLength) {
    m_writeFailed = false;
    m_file = std::make_unique<QSaveFile>(m_path);
    if (!m_file->open(QIODevice::WriteOnly)) {
        // The worker ends without OnDownLoadEnd after a refusal: report the end here.
        m_error = QStringLiteral("cannot create %1: %2").arg(m_path, m_file->errorString());
        m_file.reset();
        if (m_entrust)
            m_entrust->OnDownFileEnd(false);
        return false;
    }
    m_manger.SetTotal(quint64(contentLength));
    return true;
}

void DownFile::OnDownLoadData(bool ok, const char *data, unsigned length) {
    if (length == 0)
        return;
    m_manger.AddBytes(length);
    if (!m_writeFailed && m_file->write(data, length) != qint64(length)) {
        m_writeFailed = true;
        m_error = QStringLiteral("cannot write %1: %2").arg(m_path, m_file->errorString());
    }
}

void DownFile::OnDownLoadEnd(bool ok, bool stopped) {
    bool complete = false;
    if (m_file) {
        if (ok && !m_writeFailed) {
            complete = m_file->commit();
            if (!complete)
                m_error = QStringLiteral("cannot save %1: %2").arg(m_path, m_file->errorString());
        } else {
            m_file->cancelWriting();
        }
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
