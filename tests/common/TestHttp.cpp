/*
 * Runs one blocking libcurl transfer per call on a fresh easy handle and gathers the outcome in a
 * TestHttpReply. While curl_easy_perform runs, curl hands the same Transfer to the three
 * callbacks, which fill the reply, stream the body to the request's onData, or abort. Status and
 * error are read only after the transfer has ended.
 */
#include "TestHttp.h"

#include <curl/curl.h>
#include <memory>

namespace {

// Borrowed pointers: both objects must outlive curl_easy_perform, which holds because get()
// blocks.
struct Transfer {
    const TestHttpRequest *request;
    TestHttpReply *reply;
};

size_t onBody(char *data, size_t size, size_t count, void *user) {
    auto *transfer = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    transfer->reply->bodyBytes += qint64(bytes);
    if (!transfer->request->onData) {
        transfer->reply->body.append(data, int(bytes));
        return bytes;
    }
    // Any count other than bytes makes curl stop with a write error, so a refusal by onData ends
    // as transportOk false, with the refused chunk already in bodyBytes.
    return transfer->request->onData(data, bytes) ? bytes : 0;
}

size_t onHeader(char *data, size_t size, size_t count, void *user) {
    auto *reply = static_cast<Transfer *>(user)->reply;
    const QByteArray line = QByteArray(data, int(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        reply->headers.clear(); // a new response (after 100 Continue)
    } else {
        // Splits at the first colon only: "X-Host: a:80" becomes "x-host" with "a:80". The blank
        // line that ends the headers has no colon and is skipped; a repeated name keeps its last
        // value.
        const int colon = line.indexOf(':');
        if (colon > 0)
            reply->headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return size * count;
}

// A nonzero return makes curl abort the transfer.
int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto *cancel = static_cast<Transfer *>(user)->request->cancel;
    return cancel && cancel->load() ? 1 : 0;
}

} // namespace

TestHttpReply TestHttp::get(const TestHttpRequest &request) {
    TestHttpReply reply;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        reply.error = QStringLiteral("curl_easy_init failed");
        return reply;
    }
    Transfer transfer{&request, &reply};
    const QByteArray url = request.url.toUtf8();
    curl_slist *headers = nullptr;
    for (const QByteArray &header : request.headers)
        headers = curl_slist_append(headers, header.constData());
    CURL *handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_NOBODY, request.head ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(request.timeoutMs));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    // Without this curl never calls onProgress, and cancel would have no effect.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = curl_easy_perform(handle);
    // curl does not copy the list, so it can be freed only after the transfer.
    curl_slist_free_all(headers);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    reply.status = int(status);
    reply.curlCode = int(code);
    // An HTTP error such as 404 still counts as transportOk; with no response at all, status stays
    // 0.
    reply.transportOk = code == CURLE_OK;
    if (code != CURLE_OK)
        reply.error = QString::fromUtf8(curl_easy_strerror(code));
    return reply;
}

TestHttpReply TestHttp::get(const QString &url, const QList<QByteArray> &headers) {
    TestHttpRequest request;
    request.url = url;
    request.headers = headers;
    return get(request);
}
