/*
 * Builds the feedback address from a host and a percent-encoded reason, and separately fetches an
 * http address by splitting it into host and path for win::HttpGet.
 */
#include "FeedbackRequest.h"

#include <win/HttpGet.h>

namespace FeedbackRequest {

namespace {
const char kAppId[] = "TOPXUR";
} // namespace

QByteArray encodeContent(const QString &reason) {
    // Upper-case hex, and letters, digits and - . _ ~ as they are.
    return reason.toUtf8().toPercentEncoding();
}

QString address(const QString &host, const QString &reason) {
    // One arg() call fills the three places in a single pass. Chained calls would take the "%20"
    // of an encoded space for another placeholder.
    return QStringLiteral("http://%1/feedback/ajaxSubmit?appid=%2&type=3&content=%3&qq=&email=")
        .arg(host, QLatin1String(kAppId), QString::fromLatin1(encodeContent(reason)));
}

} // namespace FeedbackRequest

namespace {
// The answer is only awaited, never used.
constexpr qint64 kMaxReplyBytes = 64 << 10;
} // namespace

QByteArray HttpGetText(const QString &address, const std::atomic<bool> *cancel) {
    const int start = address.indexOf(QLatin1String("//"));
    if (start < 0)
        return {};
    const int slash = address.indexOf(QLatin1Char('/'), start + 2);
    win::HttpRequest request;
    request.host = address.mid(start + 2, slash < 0 ? -1 : slash - start - 2);
    request.pathAndQuery = slash < 0 ? QStringLiteral("/") : address.mid(slash);
    request.userAgent = QStringLiteral("My_Session");
    request.cancel = cancel;
    request.maxBodyBytes = kMaxReplyBytes;
    const win::HttpResponse response = win::HttpGet::get(request);
    return response.status == 200 ? response.body : QByteArray();
}
