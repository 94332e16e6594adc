#pragma once
#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <memory>

// Undoes an HTTP content encoding piece by piece as a body arrives, holding no more decoded
// bytes than a cap: a small compressed piece may stand for gigabytes. gzip and deflate (zlib
// or raw) are undone; any other encoding, or none, is taken as it comes.
class ContentDecoder {
public:
    ContentDecoder(const QByteArray &contentEncoding, qint64 maxBytes);
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder &) = delete;
    ContentDecoder &operator=(const ContentDecoder &) = delete;

    // Decodes the next piece of the body as it came and keeps it. False, and nothing more is
    // taken, once the body would grow past the cap or the piece does not decode.
    bool feed(const QByteArray &piece);
    // The body so far is the whole one: an encoded stream has reached its end.
    bool complete() const;
    bool exceeded() const { return m_exceeded; }
    // The body is held as it comes: its length on the wire is its decoded length.
    bool isPlain() const { return !m_stream; }
    QByteArray body() const;

private:
    static constexpr int kPieceBytes = 64 * 1024;

    bool inflatePiece(const QByteArray &piece);
    // Keeps bytes of the body, filling the last piece first: however small the steps, the
    // pieces hold little more than the body.
    void hold(const char *data, int size);

    struct Stream;
    std::unique_ptr<Stream> m_stream; // null: taken as it comes
    const qint64 m_maxBytes;
    // In pieces: a body that grows past the cap is never copied as it grows.
    QList<QByteArray> m_pieces;
    // What one inflate call makes: a piece is decoded in steps, each checked against the cap.
    char m_step[kPieceBytes];
    qint64 m_size = 0;
    bool m_exceeded = false;
    bool m_failed = false;
};
