/*
 * Runs one blocking GET per call on a curl handle of its own. get() and stream() both go through
 * perform(), which checks the host and headers, sets the options and lets curl call back into a
 * Transfer on its stack. The callbacks pass the data on and note in the response why they stopped;
 * perform() then turns that and curl's result into the error text. The threads share only the
 * library's entry points, loaded once.
 */
#include "HttpGet.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <type_traits>

namespace win {

namespace {

// ASCII letters and digits, dot, hyphen and underscore only. Slashes, "@", brackets and colons are
// refused, so a host cannot change the rest of the URL, and an IPv6 literal does not pass.
bool isHostChar(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('-') ||
           c == QLatin1Char('_');
}

// CR or LF would start another header line, and a NUL would cut short the C string handed to curl.
bool isHeaderSafe(const QByteArray &v) {
    return !v.contains('\r') && !v.contains('\n') && !v.contains('\0');
}

// libcurl is loaded at the first request, not linked: loading it with the TLS libraries behind it
// is a good part of a program's start, and most programs make their first request later, on a
// worker thread. Its ABI 4 is the one the distributions ship.
struct Curl {
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_perform) easyPerform = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
    QString error; // why the library cannot be used; empty when it can

    Curl() {
        // The handle is never closed, since the function pointers must stay valid until the
        // process ends.
        void *library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            error = QString::fromLocal8Bit(dlerror());
            return;
        }
        // The target type comes from the pointer being filled; decay strips the reference that
        // decltype gives for the parameter. The result is false for a missing symbol, which ends
        // the chain below at once.
        const auto resolve = [library](auto &function, const char *name) {
            function = reinterpret_cast<std::decay_t<decltype(function)>>(dlsym(library, name));
            return function != nullptr;
        };
        decltype(&::curl_global_init) globalInit = nullptr;
        const bool complete = resolve(globalInit, "curl_global_init") && resolve(easyInit, "curl_easy_init") &&
                              resolve(easySetopt, "curl_easy_setopt") && resolve(easyPerform, "curl_easy_perform") &&
                              resolve(easyGetinfo, "curl_easy_getinfo") && resolve(easyCleanup, "curl_easy_cleanup") &&
                              resolve(easyStrerror, "curl_easy_strerror") &&
                              resolve(slistAppend, "curl_slist_append") && resolve(slistFreeAll, "curl_slist_free_all");
        if (!complete)
            error = QStringLiteral("libcurl.so.4 lacks an entry point");
        else if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            error = QStringLiteral("libcurl.so.4 cannot be initialised");
    }
};

// Loaded once for the process and kept: requests on other threads may use it at any time.
const Curl &libcurl() {
    // The language runs this initialisation once even when several threads arrive together, so
    // curl_global_init runs once too. A failed load is also kept: later requests report the same
    // error without another try.
    static const Curl library;
    return library;
}

// Loopback never goes through a proxy, whatever the environment says about others.
QByteArray noProxyList() {
    // Setting CURLOPT_NOPROXY replaces what curl would read from the environment, so the user's
    // list is carried over in front. With no_proxy set to "intranet" the result starts with
    // "intranet," and the loopback names follow.
    QByteArray list = qgetenv("no_proxy");
    if (list.isEmpty())
        list = qgetenv("NO_PROXY");
    if (!list.isEmpty())
        list += ',';
    return list + "127.0.0.1,localhost,::1";
}

// What the curl callbacks share during one transfer. It owns nothing: the pointers lead to the
// arguments and locals of perform() and hold only while that runs.
struct Transfer {
    const HttpRequest *request = nullptr;
    const std::function<bool(const char *, size_t)> *onData = nullptr;
    const std::function<void(int, qint64)> *onHeaders = nullptr;
    CURL *curl = nullptr;
    HttpResponse *response = nullptr;
    qint64 received = 0;
    bool headersDelivered = false;

    bool cancelRequested() const { return request->cancel && request->cancel->load(); }

    // Called from the first body chunk and again after a successful transfer, so the caller hears
    // of the headers once, with or without a body. The status goes into a long and the length into
    // a curl_off_t because curl writes through these pointers by the option's type.
    void deliverHeaders() {
        if (headersDelivered)
            return;
        headersDelivered = true;
        long status = 0;
        curl_off_t length = -1;
        libcurl().easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        libcurl().easyGetinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        response->status = int(status);
        response->contentLength = length;
        if (*onHeaders)
            (*onHeaders)(int(status), length);
    }
};

// Returning fewer bytes than were offered makes curl abort the transfer. Each such return sets a
// flag first, as curl's own code would say only that writing failed. The headers go out before the
// checks, so onHeaders sees the status even of a body that is refused.
size_t onBody(char *data, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    t->deliverHeaders();
    if (t->cancelRequested()) {
        t->response->cancelled = true;
        return 0;
    }
    const qint64 cap = t->request->maxBodyBytes;
    // Either the announced length or the running count can break the cap. With a cap of 100, a
    // length of 500 fails at the first chunk; with no length given, 90 bytes received and a chunk
    // of 20 make 110, and that chunk is not passed on.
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

// curl calls this also while no data arrives, so a cancel takes effect during connecting or a
// stall, where onBody would not run. A result other than 0 aborts the transfer.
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
    const Curl &api = libcurl();
    if (!api.error.isEmpty()) {
        response.error = QStringLiteral("cannot load libcurl: ") + api.error;
        return response;
    }
    CURL *curl = api.easyInit();
    if (!curl) {
        response.error = QStringLiteral("cannot create an HTTP handle");
        return response;
    }
    curl_slist *headers = nullptr;
    for (const auto &header : request.headers) {
        if (header.first.isEmpty() || !isHeaderSafe(header.first) || header.first.contains(':') ||
            !isHeaderSafe(header.second)) {
            // Both are released on this early way out; the list may still be null here, which curl
            // accepts.
            api.slistFreeAll(headers);
            api.easyCleanup(curl);
            response.error = QStringLiteral("invalid request header \"%1\"").arg(QString::fromLatin1(header.first));
            return response;
        }
        headers = api.slistAppend(headers, (header.first + ": " + header.second).constData());
    }

    Transfer transfer;
    transfer.request = &request;
    transfer.onData = &onData;
    transfer.onHeaders = &onHeaders;
    transfer.curl = curl;
    transfer.response = &response;

    // Starts zeroed, so that an empty text after a failure is recognised and easyStrerror() is
    // used instead. curl may write to it for as long as the handle lives.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray agent = request.userAgent.toUtf8();
    const QByteArray noProxy = noProxyList();
    const QByteArray range = QByteArray::number(request.rangeFrom) + '-';
    api.easySetopt(curl, CURLOPT_URL, urlBytes.constData());
    api.easySetopt(curl, CURLOPT_HTTPGET, 1L);
    api.easySetopt(curl, CURLOPT_NOSIGNAL, 1L); // safe in threads
    api.easySetopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    api.easySetopt(curl, CURLOPT_PROTOCOLS_STR, request.https ? "https" : "http");
    api.easySetopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    api.easySetopt(curl, CURLOPT_MAXREDIRS, 5L);
    api.easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api.easySetopt(curl, CURLOPT_NOPROXY, noProxy.constData());
    api.easySetopt(curl, CURLOPT_HTTP_VERSION, request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    if (!agent.isEmpty())
        api.easySetopt(curl, CURLOPT_USERAGENT, agent.constData());
    // curl_easy_setopt takes variable arguments and reads these as long, so the int fields must be
    // converted here.
    api.easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeoutMs));
    api.easySetopt(curl, CURLOPT_TIMEOUT_MS, long(request.timeoutMs));
    if (request.rangeFrom >= 0)
        api.easySetopt(curl, CURLOPT_RANGE, range.constData());
    if (headers)
        api.easySetopt(curl, CURLOPT_HTTPHEADER, headers);
    api.easySetopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    api.easySetopt(curl, CURLOPT_WRITEDATA, &transfer);
    // Progress calls are off by default; without this onProgress would never run.
    api.easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    api.easySetopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    api.easySetopt(curl, CURLOPT_XFERINFODATA, &transfer);

    // The flags are looked at before curl's text, because a stop by a callback reaches this point
    // as an ordinary curl failure.
    const CURLcode rc = api.easyPerform(curl);
    if (rc == CURLE_OK) {
        transfer.deliverHeaders(); // a response without a body
        response.transportOk = true;
    } else if (response.bodyTooLarge) {
        response.error = QStringLiteral("the response body is larger than %1 bytes").arg(request.maxBodyBytes);
    } else if (response.cancelled) {
        response.error = QStringLiteral("cancelled");
    } else {
        response.error = QString::fromUtf8(errorBuffer[0] ? errorBuffer : api.easyStrerror(rc));
        // The transfer failed before any body chunk; a status may have arrived all the same, and
        // it stays 0 if none did.
        if (!transfer.headersDelivered) {
            long status = 0;
            api.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            response.status = int(status);
        }
    }
    api.slistFreeAll(headers);
    api.easyCleanup(curl);
    return response;
}

} // namespace

// valid is set last, so each early return gives an invalid result. "host" keeps port 80 and
// "host:8080" gives 8080, while "host:" and "host:0" are refused.
HostPort HostPort::parse(const QString &text) {
    HostPort hp;
    const QString t = text.trimmed();
    QString host = t;
    QString port;
    // Split at the last colon: "a:b:80" leaves "a:b" as the host, which then fails on its colon.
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
        // toInt() also takes a sign, so "+80" would pass as 80 without the check for digits.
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

// Empty for an invalid host, which perform() reports as its error. A missing slash is added:
// "a?b=1" becomes "/a?b=1", and an empty path becomes "/".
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
    // Set after a failure as well: a transfer cut short leaves the part that arrived, so the
    // caller must look at transportOk first.
    response.body = body;
    return response;
}

HttpResponse stream(const HttpRequest &request, const std::function<bool(const char *data, size_t size)> &onData,
                    const std::function<void(int status, qint64 contentLength)> &onHeaders) {
    return perform(request, onData, onHeaders);
}

} // namespace HttpGet
} // namespace win
