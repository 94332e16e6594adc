/*
 * Collects a response body piece by piece, undoing gzip or deflate with zlib and stopping at a
 * size cap. feed either keeps a piece as it is or sends it through inflatePiece, and both ways end
 * in hold, which stores the bytes in blocks. Exceeding the cap or failing to decode is final: the
 * blocks are dropped and feed refuses what follows. Once complete is true, body joins the blocks.
 */
#include "ContentDecoder.h"

#include <zlib.h>

namespace {
// zlib's window bits: 32 + 15 takes a gzip or a zlib header, -15 raw deflate.
constexpr int kGzipOrZlib = 32 + MAX_WBITS;
constexpr int kRawDeflate = -MAX_WBITS;
} // namespace

struct ContentDecoder::Stream {
    z_stream z{};
    bool rawTried = false;
    bool ended = false;

    Stream() { inflateInit2(&z, kGzipOrZlib); }
    ~Stream() { inflateEnd(&z); }
    void restartAsRaw() {
        inflateEnd(&z);
        z = z_stream{};
        inflateInit2(&z, kRawDeflate);
        rawTried = true;
    }
};

ContentDecoder::ContentDecoder(const QByteArray &contentEncoding, qint64 maxBytes) : m_maxBytes(maxBytes) {
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate")
        m_stream = std::make_unique<Stream>();
}

// Defined here because unique_ptr needs the full Stream type to delete it.
ContentDecoder::~ContentDecoder() = default;

bool ContentDecoder::feed(const QByteArray &piece) {
    if (m_exceeded || m_failed)
        return false;
    if (m_stream)
        return inflatePiece(piece);
    if (m_size + piece.size() > m_maxBytes) {
        m_exceeded = true;
        m_pieces.clear();
        return false;
    }
    hold(piece.constData(), piece.size());
    return true;
}

void ContentDecoder::hold(const char *data, int size) {
    m_size += size;
    while (size > 0) {
        if (m_pieces.isEmpty() || m_pieces.last().size() >= kPieceBytes) {
            m_pieces.append(QByteArray());
            m_pieces.last().reserve(kPieceBytes);
        }
        QByteArray &last = m_pieces.last();
        // With 65000 bytes in the last piece, 1000 new ones split into 536 here and 464 in a new
        // piece.
        const int taken = qMin(size, kPieceBytes - last.size());
        last.append(data, taken);
        data += taken;
        size -= taken;
    }
}

bool ContentDecoder::inflatePiece(const QByteArray &piece) {
    Stream &s = *m_stream;
    const auto input = [&s, &piece] {
        s.z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(piece.constData()));
        s.z.avail_in = uInt(piece.size());
    };
    input();
    while (s.z.avail_in > 0 && !s.ended) {
        // One byte past the cap is enough to know the body is too large.
        const uInt room = uInt(qMin<qint64>(sizeof m_step, m_maxBytes + 1 - m_size));
        s.z.next_out = reinterpret_cast<Bytef *>(m_step);
        s.z.avail_out = room;
        const int rc = inflate(&s.z, Z_NO_FLUSH);
        const int made = int(room - s.z.avail_out);
        // Done once at most and only before any output; any other data error ends the decoding.
        if (rc == Z_DATA_ERROR && !s.rawTried && s.z.total_out == 0) {
            // "deflate" sent without its zlib header, as some servers do.
            s.restartAsRaw();
            // The restart cleared z, its input pointer included, so the piece is set again.
            input();
            continue;
        }
        if (rc != Z_OK && rc != Z_STREAM_END) {
            m_failed = true;
            m_pieces.clear();
            return false;
        }
        s.ended = rc == Z_STREAM_END;
        // With a cap of 100 and 95 bytes held, room is 6: making 6 gives 101 and is refused, while
        // 5 fits exactly.
        if (m_size + made > m_maxBytes) {
            m_exceeded = true;
            m_pieces.clear();
            return false;
        }
        hold(m_step, made);
    }
    return true;
}

QByteArray ContentDecoder::body() const {
    // A single piece is shared, not copied.
    if (m_pieces.size() == 1)
        return m_pieces.first();
    QByteArray whole;
    whole.reserve(int(m_size));
    for (const QByteArray &piece : m_pieces)
        whole += piece;
    return whole;
}

bool ContentDecoder::complete() const {
    // A plain body carries no end mark, so it counts as complete at any time unless it was
    // refused.
    return !m_exceeded && !m_failed && (!m_stream || m_stream->ended);
}
