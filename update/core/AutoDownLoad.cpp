/*
 * Runs one HTTP GET and hands its body to a receiver in blocks of equal size. Run splits the
 * address, sends the request and blocks while readChunk gathers the network's pieces;
 * deliverBuffer passes on each full block and asks whether to stop. Three flags carry the outcome
 * back to Run, which chooses the closing calls from them: begun, abandoned and stopped. An object
 * serves one request, since nothing resets these flags.
 */
#include "AutoDownLoad.h"

#include "StallWatch.h"

#include <win/HttpGet.h>

#include <QThread>
#include <algorithm>
#include <thread>

namespace {

QList<QPair<QByteArray, QByteArray>> headerLines(const QString &headers) {
    QList<QPair<QByteArray, QByteArray>> lines;
    for (const QString &line : headers.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const int colon = line.indexOf(QLatin1Char(':'));
        // Skips lines without a colon or without a name. Only the first colon splits, so a value
        // may contain more of them.
        if (colon <= 0)
            continue;
        lines.append({line.left(colon).trimmed().toUtf8(), line.mid(colon + 1).trimmed().toUtf8()});
    }
    return lines;
}

} // namespace

// A read size below 1 is raised to 1: with 0, the loop in readChunk would take no byte and never
// end.
AutoDownLoad::AutoDownLoad(const DownLoadRequest &request)
    : m_agent(request.agent), m_url(request.url), m_headers(request.headers), m_entrust(request.entrust),
      m_readSize(std::max(1, request.readSize)), m_queryContentLength(request.queryContentLength),
      m_timeoutMs(request.timeoutMs), m_stallTimeoutMs(request.stallTimeoutMs) {}

bool AutoDownLoad::SplitUrl(const QString &url, QString *host, QString *object) {
    static const QString scheme = QStringLiteral("http://");
    const int start = url.indexOf(scheme);
    if (start < 0)
        return false;
    const int hostStart = start + scheme.size();
    const int slash = url.indexOf(QLatin1Char('/'), hostStart + 1);
    if (slash < 0)
        return false;
    *host = url.mid(hostStart, slash - hostStart);
    *object = url.mid(slash + 1);
    return true;
}

void AutoDownLoad::Run() {
    if (!m_entrust)
        return;
    QString host;
    QString object;
    if (!SplitUrl(m_url, &host, &object) || !win::HostPort::parse(host).valid) {
        m_entrust->OnDownLoadEnd(false, false);
        return;
    }
    win::HttpRequest request;
    request.host = host;
    request.pathAndQuery = QLatin1Char('/') + object;
    request.userAgent = m_agent;
    request.http10 = true;
    request.timeoutMs = m_timeoutMs;
    request.headers = headerLines(m_headers);
    // A read that stays unfilled too long ends the transfer like a broken connection.
    std::atomic<bool> stalled{false};
    request.cancel = &stalled;
    // Declared after the flag it points to, so it is destroyed before the flag.
    StallWatch watch(m_stallTimeoutMs, &stalled);
    m_watch = &watch;

    const win::HttpResponse response = win::HttpGet::stream(
        request, [this](const char *data, size_t size) { return readChunk(data, size); },
        [this](int, qint64 contentLength) { m_contentLength = contentLength; });
    m_watch = nullptr;

    if (m_abandoned)
        return;
    // Placed after the check for an abandoned request, whose receiver must get no further call.
    if (!m_begun) {
        // Nothing arrived: no connection, no answer, an empty body or no Content-Length.
        m_entrust->OnDownLoadEnd(false, false);
        return;
    }
    // The rest of the body that did not fill a whole read.
    if (m_stopped || (!m_buffer.isEmpty() && !deliverBuffer())) {
        m_entrust->OnDownLoadEnd(true, m_entrust->IsStop());
        return;
    }
    const bool ok = response.transportOk;
    m_entrust->OnDownLoadData(ok, m_buffer.constData(), 0);
    sleepIfAsked();
    m_entrust->OnDownLoadEnd(ok, m_entrust->IsStop());
}

bool AutoDownLoad::readChunk(const char *data, size_t size) {
    if (!m_begun) {
        // Refused before m_begun is set, so Run reports it as a request that never began.
        if (m_queryContentLength && m_contentLength < 0)
            return false;
        m_begun = true;
        // An unknown length, held as a negative number, reaches the receiver as 0.
        if (!m_entrust->OnDownLoadBegin(std::max<qint64>(0, m_contentLength))) {
            m_abandoned = true;
            return false;
        }
        m_buffer.reserve(m_readSize);
    }
    // Reads fill the one buffer of readSize bytes, whatever pieces the network delivers.
    while (size > 0) {
        // Takes no more than the buffer still lacks: with 9000 of 10000 held, a piece of 3000
        // gives 1000 now and 2000 after the delivery.
        const size_t n = std::min(size, size_t(m_readSize - m_buffer.size()));
        m_buffer.append(data, int(n));
        data += n;
        size -= n;
        if (m_buffer.size() == m_readSize && !deliverBuffer())
            return false;
    }
    return true;
}

bool AutoDownLoad::deliverBuffer() {
    m_entrust->OnDownLoadData(true, m_buffer.constData(), unsigned(m_buffer.size()));
    // Empties the buffer but keeps the memory reserved in readChunk for the next block.
    m_buffer.resize(0);
    sleepIfAsked();
    // Reported after the receiver's work and the sleep. Run clears the pointer once the stream
    // ends, so the last delivery skips this.
    if (m_watch)
        m_watch->progressed();
    if (m_entrust->IsStop()) {
        m_stopped = true;
        return false;
    }
    return true;
}

void AutoDownLoad::sleepIfAsked() {
    if (m_entrust->IsSleep())
        QThread::msleep(m_entrust->GetSleepTime());
}

DownLoadRequest MakeUpdaterRequest(const QString &url, AutoDownLoad::DownLoadEntrust *entrust,
                                   bool queryContentLength) {
    // Both timeouts stay 0, meaning no limit, unless the caller sets them on the result.
    DownLoadRequest request;
    request.agent = QStringLiteral("pp");
    request.url = url;
    request.entrust = entrust;
    request.readSize = 10000;
    request.queryContentLength = queryContentLength;
    return request;
}

void StartDownLoad(DownLoadRequest request) {
    // The lambda holds its own copy of the request, because the caller's may be gone before the
    // thread runs; the receiver is still shared through its pointer.
    std::thread([request] { AutoDownLoad(request).Run(); }).detach();
}
