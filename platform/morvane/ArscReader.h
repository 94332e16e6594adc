#pragma once
#include "ResChunkReader.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

// Looks resources up in a package's resources.arsc, every offset checked. References are
// followed a few steps, each resource resolved once, cycles cut: a lookup costs time linear in
// the table's size whatever the references do.
class ArscReader {
public:
    struct Candidate {
        quint16 density = 0; // of the configuration the value belongs to (0 = default)
        QString text;        // string values only
    };

    explicit ArscReader(ReadBudget *budget) : m_budget(budget) {}
    ArscReader(const ArscReader &) = delete;
    ArscReader &operator=(const ArscReader &) = delete;

    // False when the data is not a resource table.
    bool load(const QByteArray &table);
    // Every string value the id has, one per configuration.
    QVector<Candidate> strings(quint32 id);
    // The value of the default configuration, else the first one; empty when there is none.
    QString text(quint32 id);

private:
    // Where one type chunk (one configuration of one resource type) lies in the table.
    struct TypeChunk {
        quint32 begin = 0;
        quint32 size = 0;
        quint16 headerSize = 0;
        quint16 density = 0;
        quint8 flags = 0;
        quint32 count = 0;
        quint32 entriesStart = 0;
    };
    struct Value {
        quint16 density = 0;
        quint8 type = 0;
        quint32 data = 0;
    };
    // A resource's values with the index that picks one for a density in constant time: a
    // reference from each of many configurations costs one lookup each, not a scan.
    struct Resolved {
        QVector<Candidate> candidates;
        QHash<quint16, int> firstOfDensity;
        int lastDefault = -1;
        // The candidate of that density, else the default one, else the first; null when empty.
        const Candidate *closest(quint16 density) const;
    };

    bool indexPackage(ByteView package, quint32 packageId);
    // The type chunk that begins at that offset of the table, as indexed; false when it is not one.
    bool typeChunkAt(quint32 begin, TypeChunk *chunk) const;
    QVector<Value> values(quint32 id);
    Resolved resolve(quint32 id, int depth);

    ReadBudget *m_budget;
    QByteArray m_data;
    ResStringPool m_values;
    // Where each type's chunks begin, by package id << 8 | type id: one offset per configuration,
    // read again on use, so that tables of very many configurations cost little to index.
    QHash<quint32, QVector<quint32>> m_types;
    QHash<quint32, Resolved> m_resolved;
    QSet<quint32> m_resolving;
};
