#pragma once
// A blocking HTTP client for tests (libcurl), close to the wire: exact URLs, raw headers,
// streamed bodies, and transport errors reported rather than hidden.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <atomic>
#include <functional>

struct TestHttpRequest {
    QString url;               // sent as given: no normalisation of "..", no re-encoding
    QList<QByteArray> headers; // "Name: value"
    bool head = false;
    int timeoutMs = 30000; // whole transfer; 0 = none
    // When set, the body goes here chunk by chunk instead of into the reply; false aborts.
    std::function<bool(const char *data, size_t size)> onData;
    const std::atomic<bool> *cancel = nullptr; // set from another thread to abort
};

struct TestHttpReply {
    bool transportOk = false; // a complete response arrived
    int curlCode = 0;         // CURLcode of the transfer
    QString error;
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    qint64 bodyBytes = 0; // bytes received, also when streamed

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
};

namespace TestHttp {
TestHttpReply get(const TestHttpRequest &request);
TestHttpReply get(const QString &url, const QList<QByteArray> &headers = {});
} // namespace TestHttp
