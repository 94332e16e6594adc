#pragma once
#include "AndroidResources.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

// Little-endian building blocks of Android's binary resource chunks (manifest and resource table).
namespace ResChunk {

using namespace AndroidRes;

void put16(QByteArray &out, quint16 v);
void put32(QByteArray &out, quint32 v);
void pad4(QByteArray &out);
// A chunk: type, header size and total size in front of the body (header fields after the
// first 8 bytes are part of headerTail).
QByteArray chunk(quint16 type, const QByteArray &headerTail, const QByteArray &body);
// Res_value: size 8, res0, type, data.
void putValue(QByteArray &out, quint8 type, quint32 data);

// A string pool in insertion order; add() returns the index and reuses equal strings.
class StringPoolBuilder {
public:
    explicit StringPoolBuilder(bool utf8) : m_utf8(utf8) {}
    quint32 add(const QString &s);
    int size() const { return m_strings.size(); }
    QByteArray toChunk() const;

private:
    bool m_utf8;
    QStringList m_strings;
    QHash<QString, quint32> m_index;
};

} // namespace ResChunk
