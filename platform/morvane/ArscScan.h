#pragma once
#include "ResChunkReader.h"
#include "TableStream.h"

#include <QHash>
#include <QSet>
#include <QVector>

// One pass over a resource table as it streams by, gathering the values that the resources
// asked for have in each configuration, and those of the resources they refer to. Only the
// type chunk being read is held. A resource found to be needed after chunks of its type went by
// is left to the next pass, which gathers it whole.
class ArscScan {
public:
    struct Value {
        quint16 density = 0; // of the configuration the value belongs to (0 = default)
        quint8 type = 0;
        quint32 data = 0;
    };

    // References are followed up to maxDepth steps from a resource asked for, and to at most
    // maxFound resources in all; each value gathered is charged to the budget.
    ArscScan(ReadBudget *budget, int maxDepth, int maxFound);
    ArscScan(const ArscScan &) = delete;
    ArscScan &operator=(const ArscScan &) = delete;

    // Asks the next pass for id, depth steps of references away from what was first asked for.
    void want(quint32 id, int depth);
    // One pass from the table's start; pool, when given, receives its string pool chunk. False
    // when the data is not a resource table or cannot be read.
    bool run(TableStream &in, QByteArray *pool);
    // Whether a pass gathered id: its values are then known, none maybe.
    bool gathered(quint32 id) const { return m_values.contains(id); }
    // The values gathered for id in the table's order, handed out once.
    QVector<Value> take(quint32 id);

private:
    bool walk(TableStream &in, QByteArray *pool);
    bool package(TableStream &in, const ResChunkHeader &h);
    bool typeChunk(TableStream &in, const ResChunkHeader &t, quint32 packageId);
    // The next chunk's 8 header bytes, read into m_chunk.
    bool nextHeader(TableStream &in, ResChunkHeader *h);
    // The values that the wanted resources of that type have in the type chunk in m_chunk.
    void gather(const ResChunkHeader &t, quint32 key);
    // A resource that a gathered value refers to.
    void found(quint32 id, int depth);
    void add(quint32 id, int depth);

    struct Wanted {
        quint32 id = 0;
        int depth = 0;
    };

    ReadBudget *m_budget;
    const int m_maxDepth;
    const int m_maxFound;
    QByteArray m_chunk;
    QSet<quint32> m_known;                    // asked for or found, in any pass
    QVector<Wanted> m_next;                   // left to the next pass, in the order found
    QHash<quint32, QVector<Wanted>> m_byType; // what this pass gathers, by type
    QSet<quint32> m_passed;                   // types of which this pass has read a chunk
    QHash<quint32, QVector<Value>> m_values;
};
