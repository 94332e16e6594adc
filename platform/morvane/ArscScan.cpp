#include "ArscScan.h"

namespace {

// A type chunk's type, flags, entry count and entries' start end here; a shorter one holds none.
const quint32 kTypeFieldsEnd = 20;
// Runs of one type's chunks that the first pass notes for the next ones. Real tables group
// each type's chunks in a run or a few; one that mixes them more is read whole again.
const int kMaxRuns = 4096;

} // namespace

ArscScan::ArscScan(ArscGathering *gathering) : m_gathering(gathering) {
    m_chunk.reserve(kTypeFieldsEnd); // keeps its room from chunk to chunk
}

bool ArscScan::first(TableStream &in, QByteArray *pool) {
    return pass([&] { return walk(in, pool); });
}

bool ArscScan::again(TableStream &in) {
    return pass([&] { return m_runsComplete ? readRuns(in) : walk(in, nullptr); });
}

template <typename Read> bool ArscScan::pass(Read read) {
    m_gathering->startPass();
    const bool done = read();
    m_gathering->endPass(done);
    return done;
}

// The table's size is checked against its data by reading up to its end.
bool ArscScan::walk(TableStream &in, QByteArray *pool) {
    if (!in.rewind())
        return false;
    ByteView head = in.peek(8);
    const ResChunkHeader top = ResChunkHeader::at(head, 0);
    if (!head.ok() || !top.fits(0xffffffff) || top.type != AndroidRes::Table || top.headerSize < 12 ||
        !in.skip(top.headerSize))
        return false;
    bool poolSeen = !pool;
    for (quint32 pos = top.headerSize; pos < top.size;) {
        ByteView view = top.size - pos < 8 ? ByteView() : in.peek(8);
        const ResChunkHeader h = ResChunkHeader::at(view, 0);
        if (!view.ok() || !h.fits(top.size - pos))
            return false;
        bool read = false;
        if (h.type == AndroidRes::StringPool && !poolSeen) {
            poolSeen = true;
            read = in.append(h.size, pool);
        } else if (h.type == AndroidRes::TablePackage) {
            read = package(in, h, pos);
        } else {
            read = in.skip(h.size);
        }
        if (!read)
            return false;
        pos += h.size;
    }
    return true;
}

// A chunk that breaks the rules ends the package, as Android reads it.
bool ArscScan::package(TableStream &in, const ResChunkHeader &h, quint32 begin) {
    // Past an 8-byte header, the id is the first chunk's first word.
    const quint32 packageId = in.peek(qMin<quint32>(h.size, 12)).u32(8);
    if (!in.skip(h.headerSize))
        return false;
    m_lastKey.reset();
    quint32 at = h.headerSize;
    while (h.size - at >= 8) {
        ByteView view = in.peek(qMin(h.size - at, kTypeFieldsEnd));
        const ResChunkHeader t = ResChunkHeader::at(view, 0);
        if (!view.ok())
            return false;
        if (!t.fits(h.size - at))
            break;
        if (t.type != AndroidRes::TableType || t.size < kTypeFieldsEnd) {
            if (!in.skip(t.size))
                return false;
            m_lastKey.reset();
        } else {
            const quint32 key = ArscGathering::typeKey(packageId, view.u8(8));
            index(key, begin + at, t.size);
            if (!typeChunk(in, t, key))
                return false;
        }
        at += t.size;
    }
    return in.skip(h.size - at);
}

void ArscScan::index(quint32 key, quint32 begin, quint32 size) {
    if (!m_runsComplete)
        return;
    if (!m_runs.isEmpty() && m_runs.last().key == key && m_runs.last().end == begin)
        m_runs.last().end += size;
    else if (m_runs.size() < kMaxRuns)
        m_runs.append({key, begin, begin + size});
    else
        m_runsComplete = false;
}

// Runs of types not wanted are skipped whole, unread.
bool ArscScan::readRuns(TableStream &in) {
    if (!in.rewind())
        return false;
    quint32 pos = 0;
    for (const Run &run : qAsConst(m_runs)) {
        m_lastKey.reset();
        if (!m_gathering->wants(run.key)) {
            m_gathering->passed(run.key);
            continue;
        }
        if (!in.skip(run.begin - pos))
            return false;
        for (pos = run.begin; pos < run.end;) {
            ByteView view = in.peek(8);
            const ResChunkHeader t = ResChunkHeader::at(view, 0);
            if (!view.ok() || !t.fits(run.end - pos) || !typeChunk(in, t, run.key))
                return false;
            pos += t.size;
        }
    }
    return true;
}

bool ArscScan::typeChunk(TableStream &in, const ResChunkHeader &t, quint32 key) {
    // A type's chunks mostly come together: it is looked up again only when it changes.
    const bool sameType = m_lastKey == key;
    if (!sameType)
        m_lastWanted = m_gathering->wants(key);
    if (m_lastWanted) {
        m_chunk.resize(0);
        if (!in.append(t.size, &m_chunk))
            return false;
        m_gathering->gather(m_chunk, t, key);
    } else if (!in.skip(t.size)) {
        return false;
    }
    if (!sameType)
        m_gathering->passed(key);
    m_lastKey = key;
    return true;
}
