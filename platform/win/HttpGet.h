#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <functional>

namespace win {

// A service host as the settings give it: "host" or "host:port".
struct HostPort {
    QString host;
    int port = 80;
    bool valid = false;
    static HostPort parse(const QString &text);
    QString toString() const; // "host" for port 80, else "host:port"
};

struct HttpRequest {
    bool https = false;   // TLS, with the system's certificate checks
    QString host;         // host[:port]
    QString pathAndQuery; // "/version/ajaxGetUpgradeInfo?appid=..."; already encoded
    QString userAgent;
    bool http10 = false;
    int connectTimeoutMs = 10000;
    int timeoutMs = 30000;       // whole transfer; 0 = none
    qint64 maxBodyBytes = -1;    // larger bodies fail with bodyTooLarge; -1 = no cap
    qint64 rangeFrom = -1;       // sends "Range: bytes=<n>-" when >= 0
    bool followRedirects = true; // false: a 3xx is the response
    QList<QPair<QByteArray, QByteArray>> headers;
    const std::atomic<bool> *cancel = nullptr; // set from any thread to abort
    QString url() const;                       // http[s]://host[:port]/path?query
};

struct HttpResponse {
    bool transportOk = false; // a full HTTP response arrived
    int status = 0;
    qint64 contentLength = -1; // from the header; -1 when absent
    QByteArray body;           // empty when streamed
    bool bodyTooLarge = false;
    bool cancelled = false;
    QString error; // curl's text when !transportOk
    bool ok() const { return transportOk && status >= 200 && status < 300; }
};

// HTTP GET over libcurl, blocking, for the non-Qt-network programs. Thread-safe: each call
// uses its own handle. Redirects are followed unless asked not to (at most 5); loopback never goes
// through a proxy. A header name or value holding CR, LF or NUL fails the request unsent.
// transportOk is false for a body cut short, a cap exceeded or a cancel. libcurl is loaded at
// the first request; without it every request fails with the loader's reason as its error.
namespace HttpGet {
HttpResponse get(const HttpRequest &request);
// onHeaders runs once the status line and headers are in; onData gets each chunk and may
// answer false to abort (the response then reports cancelled).
HttpResponse stream(const HttpRequest &request, const std::function<bool(const char *data, size_t size)> &onData,
                    const std::function<void(int status, qint64 contentLength)> &onHeaders = {});
} // namespace HttpGet

} // namespace win
