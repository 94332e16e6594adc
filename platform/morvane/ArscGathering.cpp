#include "ArscGathering.h"

#include <utility>

namespace {

const quint8 kFlagSparse = 0x01;
const quint8 kFlagOffset16 = 0x02;
const quint16 kEntryComplex = 0x0001;
const quint32 kNoEntry = 0xffffffff;

quint32 typeKeyOf(quint32 id) {
    return ArscGathering::typeKey(id >> 24, (id >> 16) & 0xff);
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
bool valueOf(const QByteArray &chunk, const TypeChunk &c, quint32 entry, ArscGathering::Value *v) {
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

ArscGathering::ArscGathering(ReadBudget *budget, int maxDepth, int maxFound)
    : m_budget(budget), m_maxDepth(maxDepth), m_maxFound(maxFound) {}

void ArscGathering::want(quint32 id, int depth) {
    if (!m_known.contains(id)) {
        m_known.insert(id);
        m_next.append({id, depth});
    }
}

QVector<ArscGathering::Value> ArscGathering::take(quint32 id) {
    const auto it = m_values.find(id);
    return it == m_values.end() ? QVector<Value>() : std::exchange(it.value(), {});
}

void ArscGathering::add(quint32 id, int depth) {
    m_byType[typeKeyOf(id)].append({id, depth});
    m_values.insert(id, {});
}

void ArscGathering::found(quint32 id, int depth) {
    if (depth > m_maxDepth || m_known.contains(id) || m_known.size() >= m_maxFound)
        return;
    m_known.insert(id);
    if (m_passed.contains(typeKeyOf(id)))
        m_next.append({id, depth});
    else
        add(id, depth);
}

void ArscGathering::startPass() {
    m_byType.clear();
    m_passed.clear();
    for (const Wanted &w : qAsConst(m_next))
        add(w.id, w.depth);
    m_next.clear();
}

void ArscGathering::endPass(bool read) {
    if (read)
        return;
    for (const QVector<Wanted> &type : qAsConst(m_byType))
        for (const Wanted &w : type)
            m_values[w.id].clear();
}

void ArscGathering::gather(const QByteArray &chunk, const ResChunkHeader &t, quint32 key) {
    ByteView type(chunk);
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
        if (!valueOf(chunk, c, w.id & 0xffff, &v) || !m_budget->take(qint64(sizeof(Value))))
            continue;
        m_values[w.id].append(v);
        if (v.type == AndroidRes::Reference)
            found(v.data, w.depth + 1);
    }
}
