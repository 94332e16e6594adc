#include "CappedReplyBody.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
// What the network layer may read ahead of us: so much arrives before the next look at it.
constexpr qint64 kReadAheadBytes = 64 * 1024;
} // namespace

void CappedReplyBody::prepare(QNetworkRequest *request) {
    // What the network layer asks for by itself; but set here, it hands the body over undecoded.
    request->setRawHeader("Accept-Encoding", "gzip, deflate");
}

CappedReplyBody::CappedReplyBody(QNetworkReply *reply, qint64 maxBytes)
    : QObject(reply), m_reply(reply), m_maxBytes(maxBytes) {
    reply->setReadBufferSize(kReadAheadBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, &CappedReplyBody::readHeaders);
    connect(reply, &QNetworkReply::readyRead, this, &CappedReplyBody::readAvailable);
    connect(reply, &QNetworkReply::finished, this, &CappedReplyBody::readAvailable);
}

CappedReplyBody::~CappedReplyBody() = default;

const CappedReplyBody *CappedReplyBody::of(const QNetworkReply *reply) {
    return reply->findChild<const CappedReplyBody *>(QString(), Qt::FindDirectChildrenOnly);
}

void CappedReplyBody::readHeaders() {
    if (m_decoder || !m_refusal.isEmpty())
        return;
    m_decoder = std::make_unique<ContentDecoder>(m_reply->rawHeader("Content-Encoding"), m_maxBytes);
    // A plain body announces its decoded size.
    const QVariant announced = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (m_decoder->isPlain() && announced.isValid() && announced.toLongLong() > m_maxBytes)
        refuse("too large");
}

void CappedReplyBody::readAvailable() {
    if (!m_refusal.isEmpty())
        return;
    readHeaders();
    while (m_refusal.isEmpty() && m_reply->bytesAvailable() > 0) {
        if (!m_decoder->feed(m_reply->read(kReadAheadBytes)))
            refuse(m_decoder->exceeded() ? "too large" : "undecodable");
    }
}

void CappedReplyBody::refuse(const QByteArray &why) {
    m_refusal = why;
    m_reply->abort();
}

QByteArray CappedReplyBody::body() const {
    if (!m_refusal.isEmpty() || !m_decoder || m_reply->error() != QNetworkReply::NoError || !m_decoder->complete())
        return {};
    return m_decoder->body();
}
