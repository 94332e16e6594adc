#pragma once
#include "ResChunkReader.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QVector>

// What passes over a resource table gather: the values that the resources asked for have in
// each configuration, and those of the resources they refer to. A resource found to be needed
// after chunks of its type went by is left to the next pass, which gathers it whole.
class ArscGathering {
public:
    struct Value {
        quint16 density = 0; // of the configuration the value belongs to (0 = default)
        quint8 type = 0;
        quint32 data = 0;
    };

    // A resource type of one package, as its chunks and its resources' ids name it.
    static quint32 typeKey(quint32 packageId, quint32 typeId) { return (packageId << 8) | typeId; }

    // References are followed up to maxDepth steps from a resource asked for, and to at most
    // maxFound resources in all; each value gathered is charged to the budget.
    ArscGathering(ReadBudget *budget, int maxDepth, int maxFound);

    // Asks the next pass for id, depth steps of references away from what was first asked for.
    void want(quint32 id, int depth);
    void startPass();
    // A pass cut short gathers nothing.
    void endPass(bool read);
    // Whether the pass gathers resources of that type.
    bool wants(quint32 key) const { return m_byType.contains(key); }
    // The values the wanted resources of that type have in the type chunk.
    void gather(const QByteArray &chunk, const ResChunkHeader &t, quint32 key);
    // The pass has read a chunk of that type.
    void passed(quint32 key) { m_passed.insert(key); }
    // Whether a pass gathered id: its values are then known, none maybe.
    bool gathered(quint32 id) const { return m_values.contains(id); }
    // The values gathered for id in the table's order, handed out once.
    QVector<Value> take(quint32 id);

private:
    struct Wanted {
        quint32 id = 0;
        int depth = 0;
    };

    // A resource that a gathered value refers to.
    void found(quint32 id, int depth);
    void add(quint32 id, int depth);

    ReadBudget *m_budget;
    const int m_maxDepth;
    const int m_maxFound;
    QSet<quint32> m_known;                    // asked for or found, in any pass
    QVector<Wanted> m_next;                   // left to the next pass, in the order found
    QHash<quint32, QVector<Wanted>> m_byType; // what this pass gathers, by type
    QSet<quint32> m_passed;                   // types of which this pass has read a chunk
    QHash<quint32, QVector<Value>> m_values;
};
