#include "ReplySizeLimit.h"

#include <QNetworkReply>
#include <QVariant>

namespace {
const char *const kExceeded = "kxReplyTooLarge";

void refuse(QNetworkReply *reply) {
    if (reply->property(kExceeded).toBool())
        return;
    reply->setProperty(kExceeded, true);
    reply->abort();
}
} // namespace

namespace ReplySizeLimit {

void apply(QNetworkReply *reply, qint64 maxBytes) {
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > maxBytes)
            refuse(reply);
    });
    // What waits unread is the decoded body: a compressed answer is counted as it will be read.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBytes] {
        if (reply->bytesAvailable() > maxBytes)
            refuse(reply);
    });
}

bool exceeded(const QNetworkReply *reply) {
    return reply->property(kExceeded).toBool();
}

} // namespace ReplySizeLimit
