/*
 * Provides the byte-level pieces from which the binary manifest and resource table are put
 * together. The put functions append little-endian numbers to a buffer, chunk() wraps finished
 * parts with their sizes, and StringPoolBuilder collects strings and hands out the indexes other
 * chunks store. Sizes are computed from finished buffers, so nested chunks are built from the
 * inside out.
 */
#include "ResChunkWriter.h"

namespace ResChunk {

void put16(QByteArray &out, quint16 v) {
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}

void put32(QByteArray &out, quint32 v) {
    put16(out, quint16(v & 0xffff));
    put16(out, quint16(v >> 16));
}

// Appends zero to three bytes; a length of 5 grows to 8, and a multiple of 4 stays as it is.
void pad4(QByteArray &out) {
    while (out.size() % 4)
        out.append('\0');
}

QByteArray chunk(quint16 type, const QByteArray &headerTail, const QByteArray &body) {
    QByteArray out;
    const int headerSize = 8 + headerTail.size();
    put16(out, type);
    put16(out, quint16(headerSize));
    put32(out, quint32(headerSize + body.size()));
    out += headerTail;
    out += body;
    return out;
}

void putValue(QByteArray &out, quint8 type, quint32 data) {
    put16(out, 8);
    out.append('\0');
    out.append(char(type));
    put32(out, data);
}

// An index stays valid for the builder's lifetime, because strings are only ever appended.
quint32 StringPoolBuilder::add(const QString &s) {
    auto it = m_index.constFind(s);
    if (it != m_index.constEnd())
        return it.value();
    const quint32 index = quint32(m_strings.size());
    m_strings.append(s);
    m_index.insert(s, index);
    return index;
}

namespace {

// Lengths of at most 0x7fff (UTF-16 units) or 0x7f (UTF-8 bytes) take one unit; longer ones two,
// the first with its high bit set.
void putLength16(QByteArray &out, int len) {
    if (len > 0x7fff) {
        put16(out, quint16(0x8000 | (len >> 16)));
        put16(out, quint16(len & 0xffff));
    } else {
        put16(out, quint16(len));
    }
}

// A length of 300 (0x012c) becomes 0x81, 0x2c.
void putLength8(QByteArray &out, int len) {
    if (len > 0x7f) {
        out.append(char(0x80 | ((len >> 8) & 0x7f)));
        out.append(char(len & 0xff));
    } else {
        out.append(char(len));
    }
}

} // namespace

QByteArray StringPoolBuilder::toChunk() const {
    QByteArray data;
    QByteArray offsets;
    for (const QString &s : m_strings) {
        // Offsets count from stringsStart, not from the start of the chunk.
        put32(offsets, quint32(data.size()));
        if (m_utf8) {
            const QByteArray bytes = s.toUtf8();
            // UTF-8 entries carry two lengths, first in UTF-16 units and then in bytes: a single
            // Chinese character gives 1 and 3.
            putLength8(data, s.size());
            putLength8(data, bytes.size());
            data += bytes;
            data.append('\0');
        } else {
            putLength16(data, s.size());
            for (QChar c : s)
                put16(data, c.unicode());
            put16(data, 0);
        }
    }
    // Strings end at arbitrary bytes; padding keeps the chunk size, and so the start of the next
    // chunk, on a multiple of 4.
    pad4(data);

    const quint32 headerSize = 28;
    QByteArray header;
    put32(header, quint32(m_strings.size()));
    put32(header, 0);                                    // styles
    put32(header, m_utf8 ? 0x100 : 0);                   // flags
    put32(header, headerSize + quint32(offsets.size())); // stringsStart
    put32(header, 0);                                    // stylesStart
    return chunk(StringPool, header, offsets + data);
}

} // namespace ResChunk
