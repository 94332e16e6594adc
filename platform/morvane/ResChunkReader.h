#pragma once
#include "AndroidResources.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

// Bounds-checked reading of Android's binary resource chunks. Every read outside the data
// fails (returns false / 0 and marks the view bad) instead of touching memory past the end.
class ByteView {
public:
    ByteView() = default;
    ByteView(const QByteArray &data, quint32 begin, quint32 end);
    explicit ByteView(const QByteArray &data) : ByteView(data, 0, quint32(data.size())) {}

    quint32 size() const { return m_end - m_begin; }
    bool ok() const { return m_ok; }
    quint8 u8(quint32 offset) { return has(offset, 1) ? byte(offset) : 0; }
    quint16 u16(quint32 offset) { return has(offset, 2) ? quint16(byte(offset) | byte(offset + 1) << 8) : 0; }
    quint32 u32(quint32 offset) { return has(offset, 4) ? quint32(u16(offset)) | quint32(u16(offset + 2)) << 16 : 0; }
    // The sub-range [offset, offset + length) of this view; a bad view when it does not fit.
    ByteView sub(quint32 offset, quint32 length);
    const QByteArray &data() const { return *m_data; }
    quint32 begin() const { return m_begin; }

private:
    // Inline: chunks are walked by the hundred thousand.
    bool has(quint32 offset, quint32 length) {
        if (m_data && offset <= size() && length <= size() - offset)
            return true;
        m_ok = false;
        return false;
    }
    quint8 byte(quint32 offset) const { return quint8(m_data->constData()[m_begin + offset]); }

    const QByteArray *m_data = nullptr;
    quint32 m_begin = 0;
    quint32 m_end = 0;
    bool m_ok = false;
};

// One chunk: type, header size and total size, checked against the enclosing view the way
// Android checks chunks: a header of at least minHeaderSize bytes, inside the chunk, both sizes
// multiples of 4, the chunk inside the view.
struct ResChunkHeader {
    quint16 type = 0;
    quint16 headerSize = 0;
    quint32 size = 0;
    // The header at offset of view, unchecked: the view goes bad when it does not hold it.
    static ResChunkHeader at(ByteView &view, quint32 offset);
    // Reads the chunk at offset of view; false when it breaks one of those rules.
    bool read(ByteView &view, quint32 offset, quint16 minHeaderSize = 8);
    // Whether the chunk keeps those rules with room bytes left for it from its start.
    bool fits(quint32 room, quint16 minHeaderSize = 8) const;
};

// How many bytes one package may make the reader allocate for what it decodes, shared by every
// part of that package. Once a request does not fit, the budget stays exhausted and the
// package counts as unreadable.
class ReadBudget {
public:
    explicit ReadBudget(qint64 bytes) : m_left(bytes) {}
    bool take(qint64 bytes);
    bool exhausted() const { return m_exhausted; }

private:
    qint64 m_left;
    bool m_exhausted = false;
};

// A string pool (UTF-8 or UTF-16) over its chunk, which must outlive it, accepted and read by
// Android's rules. Each distinct string is decoded on first use and kept, so indices sharing an
// offset share one copy; what is decoded is charged to the budget.
class ResStringPool {
public:
    // chunk: the whole string-pool chunk. False when Android would refuse the pool.
    bool parse(ByteView chunk, ReadBudget *budget);
    quint32 size() const { return m_count; }
    // Empty when the string is malformed (no terminator, outside the pool, bad UTF-8) or does
    // not fit the budget.
    std::optional<QString> at(quint32 index) const;

private:
    std::optional<QString> decode(quint32 unit) const;
    std::optional<QString> decodeUtf16(ByteView &pool, quint32 unit) const;
    std::optional<QString> decodeUtf8(ByteView &pool, quint32 unit) const;

    ByteView m_offsets;
    ByteView m_pool; // the string data, a whole number of units ending in a 0 unit
    quint32 m_poolUnits = 0;
    quint32 m_count = 0;
    bool m_utf8 = false;
    ReadBudget *m_budget = nullptr;
    mutable QHash<quint32, std::optional<QString>> m_decoded; // by unit offset into the pool
};
