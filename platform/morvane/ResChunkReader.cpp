#include "ResChunkReader.h"

ByteView::ByteView(const QByteArray &data, quint32 begin, quint32 end)
    : m_data(&data), m_begin(begin), m_end(end), m_ok(begin <= end && end <= quint32(data.size()))
{
    if (!m_ok)
        m_begin = m_end = 0;
}

bool ByteView::has(quint32 offset, quint32 length)
{
    if (m_data && offset <= size() && length <= size() - offset)
        return true;
    m_ok = false;
    return false;
}

quint8 ByteView::u8(quint32 offset)
{
    return has(offset, 1) ? quint8(m_data->at(int(m_begin + offset))) : 0;
}

quint16 ByteView::u16(quint32 offset)
{
    if (!has(offset, 2))
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(m_data->constData()) + m_begin + offset;
    return quint16(p[0] | (p[1] << 8));
}

quint32 ByteView::u32(quint32 offset)
{
    if (!has(offset, 4))
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(m_data->constData()) + m_begin + offset;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

ByteView ByteView::sub(quint32 offset, quint32 length)
{
    if (!has(offset, length))
        return ByteView();
    return ByteView(*m_data, m_begin + offset, m_begin + offset + length);
}

bool ResChunkHeader::read(ByteView &view, quint32 offset)
{
    type = view.u16(offset);
    headerSize = view.u16(offset + 2);
    size = view.u32(offset + 4);
    return view.ok() && headerSize >= 8 && headerSize <= size && offset <= view.size()
           && size <= view.size() - offset;
}

namespace {

// Lengths of one unit, or two with the high bit of the first set.
bool length8(ByteView &v, quint32 &pos, quint32 &len)
{
    len = v.u8(pos++);
    if (len & 0x80)
        len = ((len & 0x7f) << 8) | v.u8(pos++);
    return v.ok();
}

bool length16(ByteView &v, quint32 &pos, quint32 &len)
{
    len = v.u16(pos);
    pos += 2;
    if (len & 0x8000) {
        len = ((len & 0x7fff) << 16) | v.u16(pos);
        pos += 2;
    }
    return v.ok();
}

QString decode(ByteView data, quint32 pos, bool utf8)
{
    quint32 len = 0;
    if (utf8) {
        quint32 chars = 0;
        if (!length8(data, pos, chars) || !length8(data, pos, len))
            return {};
        ByteView bytes = data.sub(pos, len);
        if (!bytes.ok())
            return {};
        return QString::fromUtf8(bytes.data().constData() + bytes.begin(), int(len));
    }
    if (!length16(data, pos, len) || len > (data.size() / 2))
        return {};
    ByteView units = data.sub(pos, len * 2);
    if (!units.ok())
        return {};
    QString s(int(len), Qt::Uninitialized);
    for (quint32 i = 0; i < len; ++i)
        s[int(i)] = QChar(units.u16(i * 2));
    return s;
}

}  // namespace

bool ResStringPool::parse(ByteView chunk)
{
    m_strings.clear();
    ResChunkHeader h;
    if (!h.read(chunk, 0) || h.type != AndroidRes::StringPool || h.headerSize < 28)
        return false;
    const quint32 count = chunk.u32(8);
    const quint32 flags = chunk.u32(16);
    const quint32 stringsStart = chunk.u32(20);
    // Each string needs at least its 4-byte offset: a larger count cannot be real.
    if (!chunk.ok() || count > h.size / 4 || stringsStart > h.size)
        return false;
    ByteView offsets = chunk.sub(h.headerSize, count * 4);
    ByteView data = chunk.sub(stringsStart, h.size - stringsStart);
    if (!offsets.ok() || (count && !data.ok()))
        return false;
    const bool utf8 = flags & 0x100;
    m_strings.reserve(int(count));
    for (quint32 i = 0; i < count; ++i)
        m_strings.append(decode(data, offsets.u32(i * 4), utf8));
    return true;
}
