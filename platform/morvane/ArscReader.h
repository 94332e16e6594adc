#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>

// Looks resources up in a package's resources.arsc, every offset checked.
class ArscReader {
public:
    struct Candidate {
        quint16 density = 0;  // of the configuration the value belongs to (0 = default)
        QString text;         // string values only
    };

    // False when the data is not a resource table.
    bool load(const QByteArray &table);
    // Every string value the id has, one per configuration (references followed a few steps).
    QVector<Candidate> strings(quint32 id) const;
    // The value of the default configuration, else the first one; empty when there is none.
    QString text(quint32 id) const;

private:
    QVector<Candidate> lookup(quint32 id, int depth) const;

    QByteArray m_data;
    QVector<QString> m_values;
};
