#pragma once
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
    // Appends the next size bytes to out; false when the table ends first or cannot be read.
    bool append(quint32 size, QByteArray *out);
    bool skip(quint32 size);

private:
    template <typename Take> bool consume(quint32 size, Take take);
    // The next block; false at the end or when reading fails.
    bool fill();

    TableSource *m_source;
    QByteArray m_block;
    qint64 m_at = 0;
    qint64 m_end = 0;
};
