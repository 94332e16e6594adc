/*
 * Serialises a tree of elements into Android's compiled XML. writeAxml hands the tree to a fresh
 * AxmlBuilder, which walks it twice: first to put the names of attributes with resource ids at the
 * front of the string pool, then to write the nested start and end chunks. Nodes refer to strings
 * by pool index, so the pool keeps growing during the second walk and is serialised last, although
 * it comes first in the output.
 */
#include "AxmlWriter.h"
#include "ResChunkWriter.h"

#include <algorithm>

using namespace ResChunk;

static const char *const kAndroidNs = "http://schemas.android.com/apk/res/android";

AxmlAttribute AxmlAttribute::string(bool android, const QString &name, quint32 id, const QString &text) {
    AxmlAttribute a;
    a.android = android;
    a.name = name;
    a.resourceId = id;
    a.type = String;
    a.text = text;
    return a;
}

AxmlAttribute AxmlAttribute::integer(const QString &name, quint32 id, quint32 value) {
    AxmlAttribute a;
    a.name = name;
    a.resourceId = id;
    a.type = IntDec;
    a.data = value;
    return a;
}

AxmlAttribute AxmlAttribute::reference(const QString &name, quint32 id, quint32 resource) {
    AxmlAttribute a;
    a.name = name;
    a.resourceId = id;
    a.type = Reference;
    a.data = resource;
    return a;
}

namespace {

// Good for one build() only: the pool, the resource map and the line counter accumulate and are
// not reset.
class AxmlBuilder {
public:
    explicit AxmlBuilder(bool utf8Strings) : m_pool(utf8Strings) {}

    QByteArray build(const AxmlElement &root) {
        // Names of attributes with resource ids lead the pool, in resource-map order.
        collectResourceNames(root);
        for (quint32 id : m_mapIds)
            put32(m_resourceMap, id);
        m_nsPrefix = m_pool.add(QStringLiteral("android"));
        m_nsUri = m_pool.add(QString::fromLatin1(kAndroidNs));

        QByteArray nodes = namespaceNode(XmlStartNamespace);
        writeElement(root, nodes);
        nodes += namespaceNode(XmlEndNamespace);

        // Must follow writeElement, which still adds element names, plain attribute names and text
        // values to the pool.
        QByteArray body = m_pool.toChunk() + chunk(XmlResourceMap, {}, m_resourceMap) + nodes;
        return chunk(Xml, {}, body);
    }

private:
    // Name and id are appended together, so entry i of the map describes string i of the pool.
    // This needs an empty pool at the start and a different name for each id.
    void collectResourceNames(const AxmlElement &e) {
        for (const AxmlAttribute &a : e.attributes) {
            if (a.resourceId && !m_mapIds.contains(a.resourceId)) {
                m_pool.add(a.name);
                m_mapIds.append(a.resourceId);
            }
        }
        for (const AxmlElement &c : e.children)
            collectResourceNames(c);
    }

    QByteArray nodeHeader(quint32 line) {
        QByteArray h;
        put32(h, line);
        put32(h, 0xffffffff); // no comment
        return h;
    }

    QByteArray namespaceNode(quint16 type) {
        QByteArray ext;
        put32(ext, m_nsPrefix);
        put32(ext, m_nsUri);
        return chunk(type, nodeHeader(1), ext);
    }

    void writeElement(const AxmlElement &e, QByteArray &out) {
        QVector<AxmlAttribute> attrs = e.attributes;
        // Framework attributes sorted by id, then plain ones: the order aapt itself writes.
        std::stable_sort(attrs.begin(), attrs.end(), [](const AxmlAttribute &l, const AxmlAttribute &r) {
            // Attributes without an id get the key 0x100000000, above any 32-bit id, so they sort
            // last; the stable sort keeps their given order.
            const quint64 lk = l.resourceId ? l.resourceId : 0xffffffffull + 1;
            const quint64 rk = r.resourceId ? r.resourceId : 0xffffffffull + 1;
            return lk < rk;
        });
        const quint32 name = m_pool.add(e.name);
        QByteArray ext;
        put32(ext, 0xffffffff); // element namespace: none
        put32(ext, name);
        // Both sizes are 20: the fields from the namespace to styleIndex take 4 + 4 + 6 * 2 bytes,
        // and an attribute takes three 4-byte indexes plus an 8-byte value.
        put16(ext, 20); // attributeStart
        put16(ext, 20); // attributeSize
        put16(ext, quint16(attrs.size()));
        put16(ext, 0); // idIndex
        put16(ext, 0); // classIndex
        put16(ext, 0); // styleIndex
        for (const AxmlAttribute &a : attrs) {
            put32(ext, a.android ? m_nsUri : 0xffffffff);
            put32(ext, m_pool.add(a.name));
            // A string's index is stored twice, as the raw text and as the typed value; other
            // types have no raw text.
            if (a.type == String) {
                const quint32 s = m_pool.add(a.text);
                put32(ext, s);
                putValue(ext, String, s);
            } else {
                put32(ext, 0xffffffff);
                putValue(ext, a.type, a.data);
            }
        }
        // Line numbers are just a running count of element chunks. A root with one child gets 2
        // and 5, the child 3 and 4.
        out += chunk(XmlStartElement, nodeHeader(++m_line), ext);
        for (const AxmlElement &c : e.children)
            writeElement(c, out);
        QByteArray end;
        put32(end, 0xffffffff);
        put32(end, name);
        out += chunk(XmlEndElement, nodeHeader(++m_line), end);
    }

    StringPoolBuilder m_pool;
    QVector<quint32> m_mapIds;
    QByteArray m_resourceMap;
    quint32 m_nsPrefix = 0;
    quint32 m_nsUri = 0;
    quint32 m_line = 1;
};

} // namespace

QByteArray writeAxml(const AxmlElement &root, bool utf8Strings) {
    return AxmlBuilder(utf8Strings).build(root);
}
