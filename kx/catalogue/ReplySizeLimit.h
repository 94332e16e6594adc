#pragma once
#include <QtGlobal>

class QNetworkReply;

// A reply that the program reads whole is held to a size it can take: one that announces a
// longer body, or whose received body grows past the limit, is aborted before anything reads
// it, and so finishes as a failed reply. GUI thread, like the reply.
namespace ReplySizeLimit {
void apply(QNetworkReply *reply, qint64 maxBytes);
// The reply was aborted for its size.
bool exceeded(const QNetworkReply *reply);
} // namespace ReplySizeLimit
