#pragma once
#include "ArscGathering.h"
#include "ArscScan.h"
#include "ResChunkReader.h"
#include "TableStream.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>
#include <optional>

// Looks resources up in a package's resources.arsc, read as a stream: only the string pool
// and the values of the resources looked up are kept. References are followed a few steps,
// each resource resolved once, cycles cut: a lookup costs time linear in the table's size
// whatever the references do.
class ArscReader {
public:
    struct Candidate {
        quint16 density = 0; // of the configuration the value belongs to (0 = default)
        QString text;        // string values only
    };

    explicit ArscReader(ReadBudget *budget);
    ArscReader(const ArscReader &) = delete;
    ArscReader &operator=(const ArscReader &) = delete;

    // Reads the table, once, gathering on the way what the resources about to be looked up
    // need; any other resource can still be looked up. False when the data is not a resource
    // table or cannot be read.
    bool load(TableSource *source, const QVector<quint32> &ids);
    // Every string value the id has, one per configuration.
    QVector<Candidate> strings(quint32 id);
    // The value of the default configuration, else the first one; empty when there is none.
    QString text(quint32 id);

private:
    // A resource's values with the index that picks one for a density in constant time: a
    // reference from each of many configurations costs one lookup each, not a scan.
    struct Resolved {
        QVector<Candidate> candidates;
        QHash<quint16, int> firstOfDensity;
        int lastDefault = -1;
        // The candidate of that density, else the default one, else the first; null when empty.
        const Candidate *closest(quint16 density) const;
    };

    QVector<ArscGathering::Value> values(quint32 id, int depth);
    Resolved resolve(quint32 id, int depth);

    ReadBudget *m_budget;
    std::optional<TableStream> m_stream;
    ArscGathering m_gathering;
    ArscScan m_scan;
    int m_passes = 0;
    QByteArray m_pool;
    ResStringPool m_values;
    QHash<quint32, Resolved> m_resolved;
    QSet<quint32> m_resolving;
};
