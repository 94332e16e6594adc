#pragma once
#include "ResChunkReader.h"

#include <QByteArray>

// Where a resource table's bytes come from, read forward from the first one as often as asked.
class TableSource {
public:
    virtual ~TableSource() = default;
    // Back at the first byte; false when the table cannot be read.
    virtual bool rewind() = 0;
    // Up to size bytes: 0 at the end, -1 when reading fails.
    virtual qint64 read(char *to, qint64 size) = 0;
};

// Reads a table forward block by block, handing out only the bytes asked for, so that a table
// costs the memory of one block and of what its reader keeps, not its size.
class TableStream {
public:
    explicit TableStream(TableSource *source);
    bool rewind();
    // The next size bytes, at most a block's, left unread: a view valid until the stream moves
    // on, bad when the table ends first or cannot be read.
    ByteView peek(quint32 size);
    // Appends the next size bytes to out; false when the table ends first or cannot be read.
    bool append(quint32 size, QByteArray *out);
    bool skip(quint32 size);

private:
    template <typename Take> bool consume(quint32 size, Take take);
    // Reads on after the unread bytes, moved to the block's start; false when nothing came.
    bool fill();

    TableSource *m_source;
    QByteArray m_block;
    qint64 m_at = 0;
    qint64 m_end = 0;
};
