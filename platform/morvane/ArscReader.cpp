#include "ArscReader.h"

namespace {

const int kMaxReferenceDepth = 4;
// Distinct resources one package may make the reader resolve; a label or an icon needs a few.
const int kMaxResolved = 64;
// What one candidate may add to the index of its resource.
const qint64 kIndexCost = 16;
const quint8 kFlagSparse = 0x01;
const quint8 kFlagOffset16 = 0x02;
const quint16 kEntryComplex = 0x0001;
const quint32 kNoEntry = 0xffffffff;

quint32 typeKey(quint32 packageId, quint32 typeId) {
    return (packageId << 8) | typeId;
}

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
quint32 entryOffset(ByteView &type, quint8 flags, quint32 headerSize, quint32 count, quint32 entry) {
    quint32 offset = kNoEntry;
    if (flags & kFlagSparse) {
        offset = sparseOffset(type, headerSize, count, entry);
    } else if (entry < count) {
        if (flags & kFlagOffset16) {
            const quint16 o = type.u16(headerSize + entry * 2);
            offset = o == 0xffff ? kNoEntry : quint32(o) * 4;
        } else {
            offset = type.u32(headerSize + entry * 4);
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

} // namespace

bool ArscReader::load(const QByteArray &table) {
    m_data = table;
    m_types.clear();
    m_resolved.clear();
    ByteView all(m_data);
    ResChunkHeader top;
    if (!top.read(all, 0) || top.type != AndroidRes::Table || top.headerSize < 12)
        return false;
    ByteView doc = all.sub(0, top.size);
    bool poolSeen = false;
    for (quint32 pos = top.headerSize; pos < top.size;) {
        ResChunkHeader h;
        if (!h.read(doc, pos))
            return false;
        ByteView chunk = doc.sub(pos, h.size);
        if (h.type == AndroidRes::StringPool && !poolSeen) {
            poolSeen = true;
            if (!m_values.parse(chunk, m_budget))
                return false;
        } else if (h.type == AndroidRes::TablePackage && !indexPackage(chunk, chunk.u32(8))) {
            return false;
        }
        pos += h.size;
    }
    return true;
}

bool ArscReader::typeChunkAt(quint32 begin, TypeChunk *c) const {
    ByteView all(m_data);
    ResChunkHeader t;
    if (!t.read(all, begin) || t.type != AndroidRes::TableType)
        return false;
    ByteView type = all.sub(begin, t.size);
    c->begin = begin;
    c->size = t.size;
    c->headerSize = t.headerSize;
    c->flags = type.u8(9);
    c->count = type.u32(12);
    c->entriesStart = type.u32(16);
    c->density = configurationDensity(type, t.headerSize);
    return type.ok() && c->entriesStart <= t.size;
}

// Two passes: the first counts each type's chunks, so that the second fills lists of their
// final size instead of growing them a chunk at a time. A type's chunks mostly come together:
// each pass looks a type up again only when it changes.
bool ArscReader::indexPackage(ByteView package, quint32 packageId) {
    ResChunkHeader h;
    if (!h.read(package, 0))
        return true;
    QHash<quint32, int> counts;
    for (const bool fill : {false, true}) {
        quint32 lastKey = 0;
        int *count = nullptr;
        QVector<quint32> *chunks = nullptr;
        for (quint32 at = h.headerSize; at < h.size;) {
            ResChunkHeader t;
            if (!t.read(package, at))
                break;
            ByteView type = package.sub(at, t.size);
            at += t.size;
            if (t.type != AndroidRes::TableType)
                continue;
            const quint32 key = typeKey(packageId, type.u8(8));
            if (!fill) {
                if (!m_budget->take(qint64(sizeof(quint32))))
                    return false;
                if (!count || key != lastKey)
                    count = &counts[key];
                ++*count;
                lastKey = key;
                continue;
            }
            TypeChunk c;
            if (!typeChunkAt(type.begin(), &c))
                continue;
            if (!chunks || key != lastKey) {
                chunks = &m_types[key];
                if (chunks->isEmpty())
                    chunks->reserve(counts.value(key));
            }
            chunks->append(c.begin);
            lastKey = key;
        }
    }
    return true;
}

QVector<ArscReader::Value> ArscReader::values(quint32 id) {
    QVector<Value> out;
    const auto chunks = m_types.constFind(typeKey(id >> 24, (id >> 16) & 0xff));
    if (chunks == m_types.constEnd())
        return out;
    out.reserve(chunks.value().size());
    for (const quint32 begin : chunks.value()) {
        TypeChunk c;
        if (!typeChunkAt(begin, &c))
            continue;
        ByteView type(m_data, c.begin, c.begin + c.size);
        const quint32 offset = entryOffset(type, c.flags, c.headerSize, c.count, id & 0xffff);
        if (offset == kNoEntry)
            continue;
        ByteView record = type.sub(c.entriesStart, c.size - c.entriesStart);
        const quint16 entrySize = record.u16(offset);
        const quint16 entryFlags = record.u16(offset + 2);
        if (!record.ok() || (entryFlags & kEntryComplex))
            continue;
        const Value v{c.density, record.u8(offset + entrySize + 3), record.u32(offset + entrySize + 4)};
        if (record.ok())
            out.append(v);
    }
    return out;
}

const ArscReader::Candidate *ArscReader::Resolved::closest(quint16 density) const {
    const auto same = firstOfDensity.constFind(density);
    if (same != firstOfDensity.constEnd())
        return &candidates.at(same.value());
    if (lastDefault >= 0)
        return &candidates.at(lastDefault);
    return candidates.isEmpty() ? nullptr : &candidates.first();
}

ArscReader::Resolved ArscReader::resolve(quint32 id, int depth) {
    const auto known = m_resolved.constFind(id);
    if (known != m_resolved.constEnd())
        return known.value();
    if (depth > kMaxReferenceDepth || m_resolving.contains(id) || m_resolved.size() >= kMaxResolved)
        return {};
    m_resolving.insert(id);
    Resolved out;
    auto add = [&out](const Candidate &c) {
        out.candidates.append(c);
        const int at = out.candidates.size() - 1;
        if (!out.firstOfDensity.contains(c.density))
            out.firstOfDensity.insert(c.density, at);
        if (c.density == 0)
            out.lastDefault = at;
    };
    const QVector<Value> all = values(id);
    out.candidates.reserve(all.size());
    for (const Value &v : all) {
        if (!m_budget->take(qint64(sizeof(Candidate) + kIndexCost)))
            break;
        if (v.type == AndroidRes::String) {
            if (const std::optional<QString> s = m_values.at(v.data))
                add({v.density, *s});
        } else if (v.type == AndroidRes::Reference) {
            const Resolved target = resolve(v.data, depth + 1);
            if (const Candidate *c = target.closest(v.density))
                add({v.density, c->text});
        }
    }
    m_resolving.remove(id);
    m_resolved.insert(id, out);
    return out;
}

QVector<ArscReader::Candidate> ArscReader::strings(quint32 id) {
    return resolve(id, 0).candidates;
}

QString ArscReader::text(quint32 id) {
    const Resolved all = resolve(id, 0);
    const Candidate *c = all.closest(0);
    return c ? c->text : QString();
}
