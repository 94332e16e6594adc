/*
 * Builds binary Android manifests and resource tables in memory, byte by byte, and alters finished
 * zips. The manifest makers fill one buffer with string data and keep a separate list of offsets
 * into it, so several pool indexes can lead to the same bytes. The three leading strings have to
 * go in first, because the document refers to them by fixed index. The table maker nests string
 * pools, type declarations and configurations in one package chunk, and the zip functions return
 * changed copies.
 */
#include "CraftedPackages.h"
#include "ResChunkWriter.h"

#include <QMap>

using namespace ResChunk;

namespace {

const quint32 kNone = 0xffffffff;

// Appends s as a UTF-16 pool string (length, units, terminator); returns its byte offset.
quint32 appendUtf16(QByteArray &data, const QString &s) {
    const quint32 at = quint32(data.size());
    // The length takes a single unit, so s must stay below 0x8000 units: a set top bit announces a
    // length of two units.
    put16(data, quint16(s.size()));
    for (QChar c : s)
        put16(data, c.unicode());
    put16(data, 0);
    return at;
}

QByteArray utf16Pool(const QVector<quint32> &offsets, QByteArray data) {
    pad4(data);
    QByteArray header;
    put32(header, quint32(offsets.size()));
    put32(header, 0); // styles
    put32(header, 0); // flags: UTF-16
    // Where the string data starts: 28 bytes of header, then four for each offset. Three strings
    // give 28 + 12 = 40.
    put32(header, 28 + 4 * quint32(offsets.size()));
    put32(header, 0);
    QByteArray body;
    for (quint32 o : offsets)
        put32(body, o);
    return chunk(StringPool, header, body + data);
}

// Names and raw values are pool indexes. The defaults give an integer attribute of value 0 without
// raw text.
struct Attribute {
    quint32 name = 0;
    quint32 raw = kNone;
    quint8 type = IntDec;
    quint32 data = 0;
};

QByteArray nodeHeader() {
    QByteArray h;
    put32(h, 1);     // line
    put32(h, kNone); // comment
    return h;
}

QByteArray startElement(quint32 name, const QVector<Attribute> &attributes) {
    QByteArray ext;
    put32(ext, kNone);
    put32(ext, name);
    // The attributes start 20 bytes into this block, right after its fixed fields (two of 4 bytes,
    // six of 2), and each takes 20 bytes: three indexes and an 8-byte value. The count has 16
    // bits, so 65535 attributes are the limit.
    put16(ext, 20);
    put16(ext, 20);
    put16(ext, quint16(attributes.size()));
    put16(ext, 0);
    put16(ext, 0);
    put16(ext, 0);
    for (const Attribute &a : attributes) {
        put32(ext, kNone);
        put32(ext, a.name);
        put32(ext, a.raw);
        putValue(ext, a.type, a.data);
    }
    return chunk(XmlStartElement, nodeHeader(), ext);
}

QByteArray endElement(quint32 name) {
    QByteArray ext;
    put32(ext, kNone);
    put32(ext, name);
    return chunk(XmlEndElement, nodeHeader(), ext);
}

// <manifest package="..."> carrying the given attributes before the package; strings 0..2 of
// the pool are "manifest", "package" and the package name.
QByteArray manifestDocument(const QByteArray &pool, QVector<Attribute> attributes) {
    // Raw text and typed value both point at string 2. Being last, the package is reached only
    // after all the other attributes by a reader that goes in order.
    attributes.append({1, 2, String, 2});
    return chunk(Xml, {}, pool + startElement(0, attributes) + endElement(0));
}

QVector<quint32> leadingStrings(QByteArray &data, const QString &package) {
    // The braces guarantee evaluation from left to right, which the fixed indexes need. "manifest"
    // takes 2 + 16 + 2 = 20 bytes, so the offsets begin 0, 20, 38.
    return {appendUtf16(data, QStringLiteral("manifest")), appendUtf16(data, QStringLiteral("package")),
            appendUtf16(data, package)};
}

} // namespace

namespace CraftedPackages {

QByteArray sharedStringManifest(const QString &package, int references, int length) {
    QByteArray data;
    QVector<quint32> offsets = leadingStrings(data, package);
    const quint32 shared = appendUtf16(data, QString(length, QLatin1Char('s')));
    QVector<Attribute> attributes;
    for (int i = 0; i < references; ++i) {
        // The index is taken before the offset is appended, so it names the entry added next. The
        // first is 3; with two references, entries 3 and 4 hold the same offset.
        attributes.append({quint32(offsets.size()), kNone, IntDec, 0});
        offsets.append(shared);
    }
    return manifestDocument(utf16Pool(offsets, data), attributes);
}

QByteArray overlappingStringsManifest(const QString &package, int length) {
    QByteArray data;
    QVector<quint32> offsets = leadingStrings(data, package);
    // Units length, length - 1, ..., 0 and a terminator: from unit p a valid string of
    // length - p units ends at the same terminator.
    const quint32 base = quint32(data.size());
    // For length 3 the units are 3, 2, 1, 0, 0. Unit 0 begins the string 2, 1, 0 and unit 1 the
    // string 1, 0, both ended by the last unit. So length + 2 stored units read as length *
    // (length + 1) / 2 units of text, here 6.
    for (int v = length; v >= 0; --v)
        put16(data, quint16(v));
    put16(data, 0);
    QVector<Attribute> attributes;
    for (int p = 0; p < length; ++p) {
        attributes.append({quint32(offsets.size()), kNone, IntDec, 0});
        offsets.append(base + 2 * quint32(p));
    }
    return manifestDocument(utf16Pool(offsets, data), attributes);
}

QByteArray distinctStringsManifest(const QString &package, int count, int length) {
    QByteArray data;
    QVector<quint32> offsets = leadingStrings(data, package);
    QVector<Attribute> attributes;
    for (int i = 0; i < count; ++i) {
        attributes.append({quint32(offsets.size()), kNone, IntDec, 0});
        // The padding goes on the left, so 7 at length 4 becomes aaa7, and the digits at the end
        // keep the strings distinct. A number with more digits than length isn't cut.
        offsets.append(appendUtf16(data, QString::number(i).rightJustified(length, QLatin1Char('a'))));
    }
    return manifestDocument(utf16Pool(offsets, data), attributes);
}

QByteArray resourceTable(const QStringList &strings, const QVector<ResourceConfiguration> &configurations) {
    StringPoolBuilder values(false);
    for (const QString &s : strings)
        values.add(s);
    // A type id is the one-based place in this pool, so the order of these two matters.
    StringPoolBuilder types(false);
    types.add(QStringLiteral("drawable"));
    types.add(QStringLiteral("string"));
    StringPoolBuilder keys(false);
    keys.add(QStringLiteral("key"));

    // Each type used is declared by a chunk of its own (its entries' flags), which a resource
    // table carries before the type's configurations.
    QMap<quint8, int> entriesOfType;
    // The declaration must cover the longest configuration: with 3 and 5 entries of a type it
    // declares 5.
    for (const ResourceConfiguration &c : configurations)
        entriesOfType[c.typeId] = qMax(entriesOfType.value(c.typeId), c.entries.size());
    QByteArray typeChunks;
    for (auto it = entriesOfType.constBegin(); it != entriesOfType.constEnd(); ++it) {
        QByteArray typeSpec;
        typeSpec.append(char(it.key()));
        typeSpec.append('\0');
        put16(typeSpec, 0);
        put32(typeSpec, quint32(it.value()));
        typeChunks += chunk(TableTypeSpec, typeSpec, QByteArray(4 * it.value(), '\0'));
    }
    for (const ResourceConfiguration &c : configurations) {
        QByteArray tail;
        tail.append(char(c.typeId));
        tail.append('\0');
        put16(tail, 0);
        put32(tail, quint32(c.entries.size()));
        // The entries follow the header and one 4-byte offset each: 84 + 4 * 2 = 92 for two
        // entries.
        put32(tail, c.headerSize + 4 * quint32(c.entries.size())); // entriesStart
        // Chunk header and fixed fields take 20 bytes and the rest is configuration: 64 for a
        // header of 84, none for 20 or less.
        QByteArray config(qMax(0, c.headerSize - 20), '\0');
        if (config.size() >= 4) {
            QByteArray size;
            put32(size, c.configSize);
            config.replace(0, 4, size);
        }
        // Density sits at bytes 14 and 15, low byte first, so it needs a header of at least 36
        // bytes. 320 is written as 0x40, 0x01.
        if (config.size() >= 16) {
            config[14] = char(c.density & 0xff);
            config[15] = char(c.density >> 8);
        }
        tail += config;
        QByteArray offsets;
        QByteArray entries;
        for (const ResourceValue &v : c.entries) {
            // Offsets count from the start of the entries. An entry takes 16 bytes, 8 of its own
            // and 8 of value, so they run 0, 16, 32.
            put32(offsets, quint32(entries.size()));
            put16(entries, 8); // ResTable_entry size
            put16(entries, 0);
            put32(entries, 0); // key
            putValue(entries, v.type, v.data);
        }
        typeChunks += chunk(TableType, tail, offsets + entries);
    }

    const QByteArray typePool = types.toChunk();
    // 8 bytes of chunk header, 4 of id, 256 of name and five 4-byte fields make 288. The type pool
    // starts there and the key pool right behind it, so both offsets depend on the order in which
    // the chunk is put together.
    const quint32 packageHeader = 288;
    QByteArray tail;
    put32(tail, 0x7f);
    tail += QByteArray(256, '\0');
    put32(tail, packageHeader);
    put32(tail, quint32(types.size()));
    put32(tail, packageHeader + quint32(typePool.size()));
    put32(tail, quint32(keys.size()));
    put32(tail, 0);
    const QByteArray package = chunk(TablePackage, tail, typePool + keys.toChunk() + typeChunks);
    QByteArray tableTail;
    put32(tableTail, 1);
    return chunk(Table, tableTail, values.toChunk() + package);
}

QByteArray withZipComment(const QByteArray &zip, const QByteArray &comment) {
    // The end record is the last 22 bytes of a zip without a comment; its last field is the
    // comment's length.
    QByteArray out = zip;
    QByteArray length;
    // The field has 16 bits, so a comment may have at most 65535 bytes.
    put16(length, quint16(comment.size()));
    return out.replace(out.size() - 2, 2, length) + comment;
}

QByteArray withWrongChecksum(const QByteArray &zip, const QString &name) {
    // A central directory record: its signature, the checksum at 16, the name's length at 28
    // and the name at 46.
    const QByteArray signature("PK\x01\x02", 4);
    const QByteArray wanted = name.toUtf8();
    QByteArray out = zip;
    for (int at = out.indexOf(signature); at >= 0; at = out.indexOf(signature, at + 4)) {
        const int length = uchar(out[at + 28]) | uchar(out[at + 29]) << 8;
        if (out.mid(at + 46, length) == wanted)
            out[at + 16] = char(~out[at + 16]);
    }
    return out;
}

} // namespace CraftedPackages
