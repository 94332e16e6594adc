#pragma once
#include "AndroidResources.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// Bounds-checked reading of Android's binary resource chunks. Every read outside the data
// fails (returns false / 0 and marks the view bad) instead of touching memory past the end.
class ByteView {
public:
    ByteView() = default;
    ByteView(const QByteArray &data, quint32 begin, quint32 end);
    explicit ByteView(const QByteArray &data) : ByteView(data, 0, quint32(data.size())) {}

    quint32 size() const { return m_end - m_begin; }
    bool ok() const { return m_ok; }
    quint8 u8(quint32 offset);
    quint16 u16(quint32 offset);
    quint32 u32(quint32 offset);
    // The sub-range [offset, offset + length) of this view; a bad view when it does not fit.
    ByteView sub(quint32 offset, quint32 length);
    const QByteArray &data() const { return *m_data; }
    quint32 begin() const { return m_begin; }

private:
    bool has(quint32 offset, quint32 length);

    const QByteArray *m_data = nullptr;
    quint32 m_begin = 0;
    quint32 m_end = 0;
    bool m_ok = false;
};

// One chunk: type, header size and total size, checked against the enclosing view.
struct ResChunkHeader {
    quint16 type = 0;
    quint16 headerSize = 0;
    quint32 size = 0;
    // Reads the chunk at offset of view; false when its sizes do not fit.
    bool read(ByteView &view, quint32 offset);
};

// A decoded string pool (UTF-8 or UTF-16). Strings that do not decode read as empty.
class ResStringPool {
public:
    // chunk: the whole string-pool chunk. False when its table does not fit.
    bool parse(ByteView chunk);
    int size() const { return m_strings.size(); }
    QString at(quint32 index) const { return index < quint32(m_strings.size()) ? m_strings.at(int(index)) : QString(); }

private:
    QVector<QString> m_strings;
};
