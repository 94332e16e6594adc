#include "HttpGet.h"

#include <curl/curl.h>

#include <mutex>

namespace win {

namespace {

bool isHostChar(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-') ||
           c == QLatin1Char('_');
}

bool isHeaderSafe(const QByteArray &v) {
    return !v.contains('\r') && !v.contains('\n') && !v.contains('\0');
}

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Loopback never goes through a proxy, whatever the environment says about others.
QByteArray noProxyList() {
    QByteArray list = qgetenv("no_proxy");
    if (list.isEmpty())
        list = qgetenv("NO_PROXY");
    if (!list.isEmpty())
        list += ',';
    return list + "127.0.0.1,localhost,::1";
}

struct Transfer {
    const HttpRequest *request = nullptr;
    const std::function<bool(const char *, size_t)> *onData = nullptr;
    const std::function<void(int, qint64)> *onHeaders = nullptr;
    CURL *curl = nullptr;
    HttpResponse *response = nullptr;
    qint64 received = 0;
    bool headersDelivered = false;

    bool cancelRequested() const { return request->cancel && request->cancel->load(); }

    void deliverHeaders() {
        if (headersDelivered)
            return;
        headersDelivered = true;
        long status = 0;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        response->status = int(status);
        response->contentLength = length;
        if (*onHeaders)
            (*onHeaders)(int(status), length);
    }
};

size_t onBody(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    t->deliverHeaders();
    if (t->cancelRequested()) {
        t->response->cancelled = true;
        return 0;
    }
    const qint64 cap = t->request->maxBodyBytes;
    if (cap >= 0 && (t->received + qint64(bytes) > cap || t->response->contentLength > cap)) {
        t->response->bodyTooLarge = true;
        return 0;
    }
    t->received += qint64(bytes);
    if (!(*t->onData)(data, bytes)) {
        t->response->cancelled = true;
        return 0;
    }
    return bytes;
}

int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto *t = static_cast<Transfer *>(user);
    if (t->cancelRequested()) {
        t->response->cancelled = true;
        return 1;
    }
    return 0;
}

HttpResponse perform(const HttpRequest &request, const std::function<bool(const char *, size_t)> &onData,
                     const std::function<void(int, qint64)> &onHeaders) {
    HttpResponse response;
    const QString url = request.url();
    if (url.isEmpty()) {
        response.error = QStringLiteral("invalid host \"%1\"").arg(request.host);
        return response;
    }
    globalInit();
    CURL *curl = curl_easy_init();
    if (!curl) {
        response.error = QStringLiteral("cannot create an HTTP handle");
        return response;
    }
    curl_slist *headers = nullptr;
    for (const auto &header : request.headers) {
        if (header.first.isEmpty() || !isHeaderSafe(header.first) || header.first.contains(':') ||
            !isHeaderSafe(header.second)) {
            curl_slist_free_all(headers);
            curl_easy_cleanup(curl);
            response.error = QStringLiteral("invalid request header \"%1\"").arg(QString::fromLatin1(header.first));
            return response;
        }
        headers = curl_slist_append(headers, (header.first + ": " + header.second).constData());
    }

    Transfer transfer;
    transfer.request = &request;
    transfer.onData = &onData;
    transfer.onHeaders = &onHeaders;
    transfer.curl = curl;
    transfer.response = &response;

    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray agent = request.userAgent.toUtf8();
    const QByteArray noProxy = noProxyList();
    const QByteArray range = QByteArray::number(request.rangeFrom) + '-';
    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L); // safe in threads
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, request.https ? "https" : "http");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy.constData());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    if (!agent.isEmpty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.timeoutMs));
    if (request.rangeFrom >= 0)
        curl_easy_setopt(curl, CURLOPT_RANGE, range.constData());
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
        transfer.deliverHeaders(); // a response without a body
        response.transportOk = true;
    } else if (response.bodyTooLarge) {
        response.error = QStringLiteral("the response body is larger than %1 bytes").arg(request.maxBodyBytes);
    } else if (response.cancelled) {
        response.error = QStringLiteral("cancelled");
    } else {
        response.error = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
        if (!transfer.headersDelivered) {
            long status = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            response.status = int(status);
        }
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return response;
}

} // namespace

HostPort HostPort::parse(const QString &text) {
    HostPort hp;
    const QString t = text.trimmed();
    QString host = t;
    QString port;
    const int colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = t.left(colon);
        port = t.mid(colon + 1);
    }
    if (host.isEmpty() || !std::all_of(host.begin(), host.end(), isHostChar))
        return hp;
    if (colon >= 0) {
        bool ok = false;
        const int n = port.toInt(&ok);
        if (!ok || n < 1 || n > 65535 || !std::all_of(port.begin(), port.end(), [](QChar c) { return c.isDigit(); }))
            return hp;
        hp.port = n;
    }
    hp.host = host;
    hp.valid = true;
    return hp;
}

QString HostPort::toString() const {
    return port == 80 ? host : host + QLatin1Char(':') + QString::number(port);
}

QString HttpRequest::url() const {
    const HostPort hp = HostPort::parse(host);
    if (!hp.valid)
        return {};
    const QString path = pathAndQuery.startsWith(QLatin1Char('/')) ? pathAndQuery : QLatin1Char('/') + pathAndQuery;
    return (https ? QStringLiteral("https://") : QStringLiteral("http://")) + hp.toString() + path;
}

namespace HttpGet {

HttpResponse get(const HttpRequest &request) {
    QByteArray body;
    HttpResponse response = perform(request,
                                    [&body](const char *data, size_t size) {
                                        body.append(data, int(size));
                                        return true;
                                    },
                                    {});
    response.body = body;
    return response;
}

HttpResponse stream(const HttpRequest &request, const std::function<bool(const char *data, size_t size)> &onData,
                    const std::function<void(int status, qint64 contentLength)> &onHeaders) {
    return perform(request, onData, onHeaders);
}

} // namespace HttpGet
} // namespace win
