/*
 * Keeps one fixed block whose unread bytes lie between m_at and m_end. peek() refills until the
 * wanted bytes lie side by side. append() and skip() share consume(), which passes on whatever is
 * buffered, so their size may span many blocks.
 */
#include "TableStream.h"

#include <cstring>

namespace {

const int kBlockSize = 64 * 1024;

} // namespace

TableStream::TableStream(TableSource *source) : m_source(source), m_block(kBlockSize, Qt::Uninitialized) {}

bool TableStream::rewind() {
    m_at = m_end = 0;
    return m_source->rewind();
}

bool TableStream::fill() {
    std::memmove(m_block.data(), m_block.constData() + m_at, size_t(m_end - m_at));
    m_end -= m_at;
    m_at = 0;
    const qint64 n = m_source->read(m_block.data() + m_end, m_block.size() - m_end);
    m_end += qMax<qint64>(0, n);
    return n > 0;
}

ByteView TableStream::peek(quint32 size) {
    // With the block full of unread bytes fill() has no room to read into and fails, so a larger
    // size ends in the bad view.
    while (m_end - m_at < size)
        if (!fill())
            return ByteView();
    return ByteView(m_block, quint32(m_at), quint32(m_at + size));
}

template <typename Take> bool TableStream::consume(quint32 size, Take take) {
    while (size > 0) {
        if (m_at == m_end && !fill())
            return false;
        const quint32 n = quint32(qMin<qint64>(size, m_end - m_at));
        take(m_block.constData() + m_at, n);
        m_at += n;
        size -= n;
    }
    return true;
}

bool TableStream::append(quint32 size, QByteArray *out) {
    return consume(size, [out](const char *data, quint32 n) { out->append(data, int(n)); });
}

bool TableStream::skip(quint32 size) {
    return consume(size, [](const char *, quint32) {});
}
