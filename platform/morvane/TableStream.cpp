#include "TableStream.h"

namespace {

const int kBlockSize = 64 * 1024;

} // namespace

TableStream::TableStream(TableSource *source) : m_source(source), m_block(kBlockSize, Qt::Uninitialized) {}

bool TableStream::rewind() {
    m_at = m_end = 0;
    return m_source->rewind();
}

bool TableStream::fill() {
    m_at = 0;
    m_end = qMax<qint64>(0, m_source->read(m_block.data(), m_block.size()));
    return m_end > 0;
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
