#include "ArscReader.h"
#include "ResChunkReader.h"

namespace {

const int kMaxReferenceDepth = 4;
const quint8 kFlagSparse = 0x01;
const quint8 kFlagOffset16 = 0x02;
const quint16 kEntryComplex = 0x0001;

// Where the entry's record starts inside the type chunk, or 0 when the type lacks it.
quint32 entryOffset(ByteView &type, quint8 flags, quint32 headerSize, quint32 count, quint32 entry)
{
    const quint32 none = 0xffffffff;
    quint32 offset = none;
    if (flags & kFlagSparse) {
        for (quint32 i = 0; i < count && type.ok(); ++i) {
            if (type.u16(headerSize + i * 4) == entry) {
                offset = quint32(type.u16(headerSize + i * 4 + 2)) * 4;
                break;
            }
        }
    } else if (entry < count) {
        if (flags & kFlagOffset16) {
            const quint16 o = type.u16(headerSize + entry * 2);
            offset = o == 0xffff ? none : quint32(o) * 4;
        } else {
            offset = type.u32(headerSize + entry * 4);
        }
    }
    return type.ok() && offset != none ? offset : 0xffffffff;
}

}  // namespace

bool ArscReader::load(const QByteArray &table)
{
    m_data = table;
    m_values.clear();
    ByteView all(m_data);
    ResChunkHeader top;
    if (!top.read(all, 0) || top.type != AndroidRes::Table || top.headerSize < 12)
        return false;
    ByteView doc = all.sub(0, top.size);
    for (quint32 pos = top.headerSize; pos < top.size;) {
        ResChunkHeader h;
        if (!h.read(doc, pos))
            return false;
        if (h.type == AndroidRes::StringPool && m_values.isEmpty()) {
            ResStringPool pool;
            if (!pool.parse(doc.sub(pos, h.size)))
                return false;
            for (int i = 0; i < pool.size(); ++i)
                m_values.append(pool.at(quint32(i)));
        }
        pos += h.size;
    }
    return true;
}

QVector<ArscReader::Candidate> ArscReader::strings(quint32 id) const
{
    return lookup(id, 0);
}

QString ArscReader::text(quint32 id) const
{
    const QVector<Candidate> all = lookup(id, 0);
    for (const Candidate &c : all)
        if (c.density == 0)
            return c.text;
    return all.isEmpty() ? QString() : all.first().text;
}

QVector<ArscReader::Candidate> ArscReader::lookup(quint32 id, int depth) const
{
    QVector<Candidate> out;
    if (depth > kMaxReferenceDepth || m_data.isEmpty())
        return out;
    const quint32 packageId = id >> 24;
    const quint32 typeId = (id >> 16) & 0xff;
    const quint32 entry = id & 0xffff;

    ByteView all(m_data);
    ResChunkHeader top;
    top.read(all, 0);
    ByteView doc = all.sub(0, top.size);
    for (quint32 pos = top.headerSize; pos < top.size;) {
        ResChunkHeader h;
        if (!h.read(doc, pos))
            break;
        ByteView package = doc.sub(pos, h.size);
        pos += h.size;
        if (h.type != AndroidRes::TablePackage || package.u32(8) != packageId)
            continue;
        for (quint32 at = h.headerSize; at < h.size;) {
            ResChunkHeader t;
            if (!t.read(package, at))
                break;
            ByteView type = package.sub(at, t.size);
            at += t.size;
            if (t.type != AndroidRes::TableType || type.u8(8) != typeId)
                continue;
            const quint8 flags = type.u8(9);
            const quint32 count = type.u32(12);
            const quint32 entriesStart = type.u32(16);
            const quint16 density = type.u16(20 + 14);
            const quint32 offset = entryOffset(type, flags, t.headerSize, count, entry);
            if (!type.ok() || offset == 0xffffffff || entriesStart > t.size)
                continue;
            ByteView record = type.sub(entriesStart, t.size - entriesStart);
            const quint16 entrySize = record.u16(offset);
            const quint16 entryFlags = record.u16(offset + 2);
            if (!record.ok() || (entryFlags & kEntryComplex))
                continue;
            const quint8 valueType = record.u8(offset + entrySize + 3);
            const quint32 data = record.u32(offset + entrySize + 4);
            if (!record.ok())
                continue;
            if (valueType == AndroidRes::String && data < quint32(m_values.size())) {
                out.append({density, m_values.at(int(data))});
            } else if (valueType == AndroidRes::Reference && data != id) {
                for (Candidate c : lookup(data, depth + 1)) {
                    c.density = density;
                    out.append(c);
                }
            }
        }
    }
    return out;
}
