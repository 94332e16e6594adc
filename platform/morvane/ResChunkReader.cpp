#include "ResChunkReader.h"

#include <QTextCodec>

ByteView::ByteView(const QByteArray &data, quint32 begin, quint32 end)
    : m_data(&data), m_begin(begin), m_end(end), m_ok(begin <= end && end <= quint32(data.size())) {
    if (!m_ok)
        m_begin = m_end = 0;
}

ByteView ByteView::sub(quint32 offset, quint32 length) {
    if (!has(offset, length))
        return ByteView();
    return ByteView(*m_data, m_begin + offset, m_begin + offset + length);
}

ResChunkHeader ResChunkHeader::at(ByteView &view, quint32 offset) {
    ResChunkHeader h;
    h.type = view.u16(offset);
    h.headerSize = view.u16(offset + 2);
    h.size = view.u32(offset + 4);
    return h;
}

bool ResChunkHeader::read(ByteView &view, quint32 offset, quint16 minHeaderSize) {
    *this = at(view, offset);
    return view.ok() && offset <= view.size() && fits(view.size() - offset, minHeaderSize);
}

bool ResChunkHeader::fits(quint32 room, quint16 minHeaderSize) const {
    return headerSize >= minHeaderSize && headerSize <= size && ((headerSize | size) & 3) == 0 && size <= room;
}

bool ReadBudget::take(qint64 bytes) {
    if (m_exhausted || bytes > m_left) {
        m_exhausted = true;
        return false;
    }
    m_left -= bytes;
    return true;
}

namespace {

const quint16 kPoolHeaderSize = 28;
const quint32 kUtf8Flag = 0x100;
// What a kept string costs besides its text.
const qint64 kEntryCost = 64;

} // namespace

bool ResStringPool::parse(ByteView chunk, ReadBudget *budget) {
    *this = ResStringPool();
    ResChunkHeader h;
    if (!h.read(chunk, 0, kPoolHeaderSize) || h.type != AndroidRes::StringPool)
        return false;
    const quint32 count = chunk.u32(8);
    const quint32 styleCount = chunk.u32(12);
    const quint32 flags = chunk.u32(16);
    const quint32 stringsStart = chunk.u32(20);
    const quint32 stylesStart = chunk.u32(24);
    const quint32 unit = flags & kUtf8Flag ? 1 : 2;
    if (!chunk.ok() || quint64(h.headerSize) + quint64(count) * 4 > h.size)
        return false;
    quint32 poolUnits = 0;
    if (count) {
        // Room for at least the smallest string, and the styles after the strings.
        if (stringsStart >= h.size - 2)
            return false;
        quint32 poolEnd = h.size;
        if (styleCount) {
            if (stylesStart >= h.size - 2 || stylesStart <= stringsStart)
                return false;
            poolEnd = stylesStart;
        }
        poolUnits = (poolEnd - stringsStart) / unit;
        if (poolUnits == 0)
            return false;
        ByteView pool = chunk.sub(stringsStart, poolUnits * unit);
        if ((unit == 1 ? pool.u8(poolUnits - 1) : pool.u16((poolUnits - 1) * 2)) != 0 || !pool.ok())
            return false; // the last string is not terminated
        m_pool = pool;
    }
    if (styleCount) {
        // The style offsets follow the string offsets; the style data ends in three 0xffffffff.
        if (quint64(h.headerSize) + (quint64(count) + styleCount) * 4 > h.size || stylesStart >= h.size)
            return false;
        const quint32 styleWords = (h.size - stylesStart) / 4;
        if (styleWords < 3)
            return false;
        for (quint32 i = styleWords - 3; i < styleWords; ++i)
            if (chunk.u32(stylesStart + i * 4) != 0xffffffff)
                return false;
    }
    m_offsets = chunk.sub(h.headerSize, count * 4);
    m_poolUnits = poolUnits;
    m_count = count;
    m_utf8 = unit == 1;
    m_budget = budget;
    return m_offsets.ok();
}

std::optional<QString> ResStringPool::at(quint32 index) const {
    if (index >= m_count)
        return std::nullopt;
    ByteView offsets = m_offsets;
    const quint32 unit = offsets.u32(index * 4) / (m_utf8 ? 1 : 2);
    auto known = m_decoded.constFind(unit);
    if (known != m_decoded.constEnd())
        return known.value();
    const std::optional<QString> s = decode(unit);
    if (m_budget->exhausted())
        return std::nullopt; // not kept: nothing more is decoded for this package
    m_decoded.insert(unit, s);
    return s;
}

std::optional<QString> ResStringPool::decode(quint32 unit) const {
    if (!m_budget->take(kEntryCost) || m_poolUnits == 0 || unit >= m_poolUnits - 1)
        return std::nullopt;
    ByteView pool = m_pool;
    return m_utf8 ? decodeUtf8(pool, unit) : decodeUtf16(pool, unit);
}

std::optional<QString> ResStringPool::decodeUtf16(ByteView &pool, quint32 at) const {
    // A length of one unit, or two with the high bit of the first set.
    quint32 len = pool.u16(at * 2);
    ++at;
    if (len & 0x8000)
        len = ((len & 0x7fff) << 16) | pool.u16(at++ * 2);
    // The text and its 0 terminator lie inside the pool.
    if (!pool.ok() || len >= m_poolUnits - at || pool.u16((at + len) * 2) != 0)
        return std::nullopt;
    if (!m_budget->take(qint64(len) * 2))
        return std::nullopt;
    QString s(int(len), Qt::Uninitialized);
    for (quint32 i = 0; i < len; ++i)
        s[int(i)] = QChar(pool.u16((at + i) * 2));
    return s;
}

std::optional<QString> ResStringPool::decodeUtf8(ByteView &pool, quint32 at) const {
    // Two lengths, characters then bytes, each of one byte or two with the high bit set.
    auto length = [&pool, &at] {
        quint32 len = pool.u8(at++);
        if (len & 0x80)
            len = ((len & 0x7f) << 8) | pool.u8(at++);
        return len;
    };
    const quint32 chars = length();
    const quint32 encoded = length();
    if (!pool.ok() || encoded >= m_poolUnits - at)
        return std::nullopt;
    // Old build tools cut byte lengths over 0x7fff: the terminator shows the real end.
    quint64 bytes = encoded;
    for (quint64 step = 1; at + bytes < m_poolUnits && pool.u8(quint32(at + bytes)) != 0; ++step)
        bytes = (step << 15) | encoded;
    if (at + bytes >= m_poolUnits)
        return std::nullopt;
    if (!m_budget->take(qint64(bytes) * 2))
        return std::nullopt;
    const char *text = pool.data().constData() + pool.begin() + at;
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    const QString s = QTextCodec::codecForMib(106)->toUnicode(text, int(bytes), &state);
    // The character count holds the low 15 bits of the decoded length.
    if (state.invalidChars || (quint32(s.size()) & 0x7fff) != (chars & 0x7fff))
        return std::nullopt;
    return s;
}
