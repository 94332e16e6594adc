#pragma once
// Package parts that the sample writer never makes: string pools whose offsets share or
// overlap one long string, resource tables whose references loop, chain or fan out, type
// chunks with short headers, zip comments and wrong checksums.
#include <QByteArray>
#include <QString>
#include <QVector>

namespace CraftedPackages {

// A manifest whose <manifest> element has `references` attributes, each named through its own
// string-pool index, all pointing at one string of `length` UTF-16 units; "package" comes last.
QByteArray sharedStringManifest(const QString &package, int references, int length);
// Like it, but the attributes are named by `length` distinct strings that overlap in the
// pool: the one at unit p is length - p units long.
QByteArray overlappingStringsManifest(const QString &package, int length);
// Like it, but the `count` strings naming the attributes are distinct and apart, each `length`
// units long: what a manifest near its size limit may honestly hold.
QByteArray distinctStringsManifest(const QString &package, int count, int length);

// One resource value: a string of the table's pool (by index) or a reference to another id.
struct ResourceValue {
    quint8 type = 0; // AndroidRes::String or AndroidRes::Reference
    quint32 data = 0;
};
// One configuration of one resource type (1 drawable, 2 string) with its entries in order.
struct ResourceConfiguration {
    quint8 typeId = 2;
    quint16 density = 0;
    QVector<ResourceValue> entries;
    // The type chunk's header size (20 holds no configuration at all) and the size the
    // configuration gives itself; the density is written only where the header holds it.
    quint16 headerSize = 84;
    quint32 configSize = 64;
};
// A resource table of package 0x7f.
QByteArray resourceTable(const QStringList &strings, const QVector<ResourceConfiguration> &configurations);

// The zip (one without a comment) with the comment in its end record.
QByteArray withZipComment(const QByteArray &zip, const QByteArray &comment);
// The zip with a wrong checksum for the named entry in its central directory, against which
// the entry's data is checked once read to its end.
QByteArray withWrongChecksum(const QByteArray &zip, const QString &name);

} // namespace CraftedPackages
