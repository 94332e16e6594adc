#pragma once
#include "ContentDecoder.h"

#include <QByteArray>
#include <QObject>
#include <memory>

class QNetworkReply;
class QNetworkRequest;

// The body of a reply that the program reads whole, read as it arrives and held to a size the
// program can take. The network layer hands the body over as it came, no further ahead than a
// small buffer, and its content encoding is undone here step by step: the cap counts the
// decoded bytes before they are held. A reply that announces or grows past the cap, or does not
// decode, is refused: aborted at once, so that it finishes as a failed reply. A child of its
// reply, on the GUI thread like the reply.
class CappedReplyBody : public QObject {
    Q_OBJECT

public:
    // Asks for the encodings this class undoes; the network layer then leaves them to it.
    static void prepare(QNetworkRequest *request);
    // Reads the reply of a prepared request from now on.
    CappedReplyBody(QNetworkReply *reply, qint64 maxBytes);
    ~CappedReplyBody() override;
    static const CappedReplyBody *of(const QNetworkReply *reply);

    // Why the reply was refused ("too large", "undecodable"); empty when it was not.
    QByteArray refusal() const { return m_refusal; }
    // The whole body of a reply that finished without error; empty otherwise.
    QByteArray body() const;

private:
    void readHeaders();
    void readAvailable();
    void refuse(const QByteArray &why);

    QNetworkReply *const m_reply;
    const qint64 m_maxBytes;
    std::unique_ptr<ContentDecoder> m_decoder;
    QByteArray m_refusal;
};
