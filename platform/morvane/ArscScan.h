#pragma once
#include "ArscGathering.h"
#include "ResChunkReader.h"
#include "TableStream.h"

#include <QByteArray>
#include <QVector>
#include <optional>

// Reads a resource table's chunks as it streams by, for what the gathering wants of them: the
// first pass walks the whole table, noting where each type's chunks lie; later ones read only
// the chunks of the types wanted, skipping the others unread. Only the chunk being read is
// held.
class ArscScan {
public:
    explicit ArscScan(ArscGathering *gathering);
    ArscScan(const ArscScan &) = delete;
    ArscScan &operator=(const ArscScan &) = delete;

    // The first pass, whose string pool chunk pool receives. False when the data is not a
    // resource table or cannot be read.
    bool first(TableStream &in, QByteArray *pool);
    // Another pass; false when the table cannot be read.
    bool again(TableStream &in);

private:
    // Type chunks of one type that follow each other, from begin to end in the table.
    struct Run {
        quint32 key = 0;
        quint32 begin = 0;
        quint32 end = 0;
    };

    template <typename Read> bool pass(Read read);
    bool walk(TableStream &in, QByteArray *pool);
    bool package(TableStream &in, const ResChunkHeader &h, quint32 begin);
    void index(quint32 key, quint32 begin, quint32 size);
    bool readRuns(TableStream &in);
    // A type chunk of that type, its header left unread.
    bool typeChunk(TableStream &in, const ResChunkHeader &t, quint32 key);

    ArscGathering *m_gathering;
    QByteArray m_chunk;
    std::optional<quint32> m_lastKey; // the type of the chunk read last
    bool m_lastWanted = false;
    QVector<Run> m_runs; // of the whole table, noted by the first pass
    bool m_runsComplete = true;
};
