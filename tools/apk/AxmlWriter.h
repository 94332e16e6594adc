#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>

// One attribute of a binary XML element. Attributes in the android namespace carry the
// framework's resource id of the attribute (android:label is 0x01010001 ...).
struct AxmlAttribute {
    bool android = true;
    QString name;
    quint32 resourceId = 0;
    quint8 type = 0;  // ResChunk::ValueType
    QString text;     // for String values (also kept as the raw value)
    quint32 data = 0; // for every other type

    static AxmlAttribute string(bool android, const QString &name, quint32 id, const QString &text);
    static AxmlAttribute integer(const QString &name, quint32 id, quint32 value);
    static AxmlAttribute reference(const QString &name, quint32 id, quint32 resource);
};

struct AxmlElement {
    QString name;
    QVector<AxmlAttribute> attributes;
    QVector<AxmlElement> children;
};

// Writes the tree as Android's compiled XML: string pool (UTF-16 as older build tools write it,
// or UTF-8), resource map of the attribute names, the android namespace around the root, and
// start/end element chunks.
QByteArray writeAxml(const AxmlElement &root, bool utf8Strings = false);
