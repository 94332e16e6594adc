#include "ArscScan.h"

#include <utility>

namespace {

const quint8 kFlagSparse = 0x01;
const quint8 kFlagOffset16 = 0x02;
const quint16 kEntryComplex = 0x0001;
const quint32 kNoEntry = 0xffffffff;
// A type chunk's type, flags, entry count and entries' start end here; a shorter one holds none.
const quint32 kTypeFieldsEnd = 20;

quint32 typeKey(quint32 packageId, quint32 typeId) {
    return (packageId << 8) | typeId;
}

quint32 typeKeyOf(quint32 id) {
    return typeKey(id >> 24, (id >> 16) & 0xff);
}

// What the entries of one type chunk (one configuration of one resource type) are read by.
struct TypeChunk {
    quint32 size = 0;
    quint16 headerSize = 0;
    quint16 density = 0;
    quint8 flags = 0;
    quint32 count = 0;
    quint32 entriesStart = 0;
};

// Sparse types list (entry index, offset / 4) pairs sorted by index.
quint32 sparseOffset(ByteView &type, quint32 headerSize, quint32 count, quint32 entry) {
    quint32 low = 0;
    quint32 high = count;
    while (low < high && type.ok()) {
        const quint32 mid = low + (high - low) / 2;
        const quint16 index = type.u16(headerSize + mid * 4);
        if (index == entry)
            return quint32(type.u16(headerSize + mid * 4 + 2)) * 4;
        if (index < entry)
            low = mid + 1;
        else
            high = mid;
    }
    return kNoEntry;
}

// Where the entry's record starts after the type's entriesStart, or kNoEntry.
quint32 entryOffset(ByteView &type, const TypeChunk &c, quint32 entry) {
    quint32 offset = kNoEntry;
    if (c.flags & kFlagSparse) {
        offset = sparseOffset(type, c.headerSize, c.count, entry);
    } else if (entry < c.count) {
        if (c.flags & kFlagOffset16) {
            const quint16 o = type.u16(c.headerSize + entry * 2);
            offset = o == 0xffff ? kNoEntry : quint32(o) * 4;
        } else {
            offset = type.u32(c.headerSize + entry * 4);
        }
    }
    return type.ok() ? offset : kNoEntry;
}

// The configuration follows the first 20 bytes of a type chunk's header and ends where its own
// size field or the header ends, whichever comes first: a field beyond either takes its default.
quint16 configurationDensity(ByteView &type, quint16 headerSize) {
    const quint32 configAt = 20;
    const quint32 densityEnd = 16; // the density is the configuration's bytes 14 and 15
    if (headerSize < configAt + 4)
        return 0;
    const quint32 configSize = qMin(type.u32(configAt), quint32(headerSize) - configAt);
    return configSize >= densityEnd ? type.u16(configAt + 14) : 0;
}

bool readTypeChunk(ByteView &type, const ResChunkHeader &t, TypeChunk *c) {
    c->size = t.size;
    c->headerSize = t.headerSize;
    c->flags = type.u8(9);
    c->count = type.u32(12);
    c->entriesStart = type.u32(16);
    c->density = configurationDensity(type, t.headerSize);
    return type.ok() && c->entriesStart <= t.size;
}

// The value the entry has in the type chunk; false when it has none or a complex one.
bool valueOf(const QByteArray &chunk, const TypeChunk &c, quint32 entry, ArscScan::Value *v) {
    ByteView type(chunk);
    const quint32 offset = entryOffset(type, c, entry);
    if (offset == kNoEntry)
        return false;
    ByteView record = type.sub(c.entriesStart, c.size - c.entriesStart);
    const quint16 entrySize = record.u16(offset);
    const quint16 entryFlags = record.u16(offset + 2);
    if (!record.ok() || (entryFlags & kEntryComplex))
        return false;
    *v = {c.density, record.u8(offset + entrySize + 3), record.u32(offset + entrySize + 4)};
    return record.ok();
}

} // namespace

ArscScan::ArscScan(ReadBudget *budget, int maxDepth, int maxFound)
    : m_budget(budget), m_maxDepth(maxDepth), m_maxFound(maxFound) {
    m_chunk.reserve(kTypeFieldsEnd); // keeps its room from chunk to chunk
}

void ArscScan::want(quint32 id, int depth) {
    if (!m_known.contains(id)) {
        m_known.insert(id);
        m_next.append({id, depth});
    }
}

QVector<ArscScan::Value> ArscScan::take(quint32 id) {
    const auto it = m_values.find(id);
    return it == m_values.end() ? QVector<Value>() : std::exchange(it.value(), {});
}

void ArscScan::add(quint32 id, int depth) {
    m_byType[typeKeyOf(id)].append({id, depth});
    m_values.insert(id, {});
}

void ArscScan::found(quint32 id, int depth) {
    if (depth > m_maxDepth || m_known.contains(id) || m_known.size() >= m_maxFound)
        return;
    m_known.insert(id);
    if (m_passed.contains(typeKeyOf(id)))
        m_next.append({id, depth});
    else
        add(id, depth);
}

bool ArscScan::run(TableStream &in, QByteArray *pool) {
    m_byType.clear();
    m_passed.clear();
    for (const Wanted &w : qAsConst(m_next))
        add(w.id, w.depth);
    m_next.clear();
    if (walk(in, pool))
        return true;
    // What a pass cut short gathered is not all there is.
    for (const QVector<Wanted> &type : qAsConst(m_byType))
        for (const Wanted &w : type)
            m_values[w.id].clear();
    return false;
}

bool ArscScan::nextHeader(TableStream &in, ResChunkHeader *h) {
    m_chunk.resize(0);
    if (!in.append(8, &m_chunk))
        return false;
    ByteView header(m_chunk);
    *h = ResChunkHeader::at(header, 0);
    return true;
}

// The table's size is checked against its data by reading up to its end.
bool ArscScan::walk(TableStream &in, QByteArray *pool) {
    ResChunkHeader top;
    if (!in.rewind() || !nextHeader(in, &top) || !top.fits(0xffffffff) || top.type != AndroidRes::Table ||
        top.headerSize < 12 || !in.skip(top.headerSize - 8u))
        return false;
    bool poolSeen = !pool;
    for (quint32 pos = top.headerSize; pos < top.size;) {
        ResChunkHeader h;
        if (top.size - pos < 8 || !nextHeader(in, &h) || !h.fits(top.size - pos))
            return false;
        bool read = false;
        if (h.type == AndroidRes::StringPool && !poolSeen) {
            poolSeen = true;
            *pool = m_chunk;
            read = in.append(h.size - 8, pool);
        } else if (h.type == AndroidRes::TablePackage) {
            read = package(in, h);
        } else {
            read = in.skip(h.size - 8);
        }
        if (!read)
            return false;
        pos += h.size;
    }
    return true;
}

// A chunk that breaks the rules ends the package, as Android reads it.
bool ArscScan::package(TableStream &in, const ResChunkHeader &h) {
    if (!in.append(h.headerSize - 8u, &m_chunk))
        return false;
    quint32 packageId = ByteView(m_chunk).u32(8);
    quint32 at = h.headerSize;
    while (h.size - at >= 8) {
        ResChunkHeader t;
        if (!nextHeader(in, &t))
            return false;
        if (at == 8) // the id field of an 8-byte package header is its first chunk's first word
            packageId = ByteView(m_chunk).u32(0);
        const quint32 begin = at;
        at += 8;
        if (!t.fits(h.size - begin))
            break;
        if (!typeChunk(in, t, packageId))
            return false;
        at = begin + t.size;
    }
    return in.skip(h.size - at);
}

bool ArscScan::typeChunk(TableStream &in, const ResChunkHeader &t, quint32 packageId) {
    if (t.type != AndroidRes::TableType || t.size < kTypeFieldsEnd)
        return in.skip(t.size - 8);
    if (!in.append(kTypeFieldsEnd - 8, &m_chunk))
        return false;
    const quint32 key = typeKey(packageId, quint8(m_chunk.at(8)));
    const bool wanted = m_byType.contains(key);
    const quint32 rest = t.size - kTypeFieldsEnd;
    if (!(wanted ? in.append(rest, &m_chunk) : in.skip(rest)))
        return false;
    if (wanted)
        gather(t, key);
    m_passed.insert(key);
    return true;
}

void ArscScan::gather(const ResChunkHeader &t, quint32 key) {
    ByteView type(m_chunk);
    TypeChunk c;
    if (!readTypeChunk(type, t, &c))
        return;
    // The list grows while it is read when a value refers to another resource of this type.
    for (int i = 0;; ++i) {
        const auto wanted = m_byType.constFind(key);
        if (i >= wanted->size())
            break;
        const Wanted w = wanted->at(i);
        Value v;
        if (!valueOf(m_chunk, c, w.id & 0xffff, &v) || !m_budget->take(qint64(sizeof(Value))))
            continue;
        m_values[w.id].append(v);
        if (v.type == AndroidRes::Reference)
            found(v.data, w.depth + 1);
    }
}
