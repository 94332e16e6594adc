/*
 * Turns an ArscContent into the bytes of a binary resource table. writeArsc fills three string
 * pools: the values belong to the whole table, the type and key names to its single package. The
 * type chunks are built while the pools still grow, because they store pool indexes. Each pool is
 * serialised only after its last add(), since a later string would be missing from the output.
 */
#include "ArscWriter.h"
#include "ResChunkWriter.h"

using namespace ResChunk;

namespace {

const int kConfigSize = 64;

QByteArray config(quint16 density) {
    QByteArray c(kConfigSize, '\0');
    c[0] = char(kConfigSize);
    c[14] = char(density & 0xff); // screenType.density
    c[15] = char(density >> 8);
    return c;
}

QByteArray typeSpec(quint8 id, quint32 entryFlags) {
    QByteArray tail;
    tail.append(char(id));
    tail.append('\0');
    put16(tail, 0);
    put32(tail, 1); // one entry per type
    QByteArray body;
    put32(body, entryFlags);
    return chunk(TableTypeSpec, tail, body);
}

// A type chunk holding its single entry: key index and a string value from the global pool.
QByteArray typeChunk(quint8 id, quint16 density, quint32 key, quint32 valueString) {
    QByteArray tail;
    tail.append(char(id));
    tail.append('\0');
    put16(tail, 0);
    put32(tail, 1);
    const quint32 headerSize = 8 + 12 + kConfigSize;
    // Counted from the start of the chunk: 84 header bytes plus the 4-byte offset put the entry at
    // 88.
    put32(tail, headerSize + 4); // entriesStart, after the one offset
    tail += config(density);
    QByteArray body;
    put32(body, 0); // offset of entry 0
    put16(body, 8); // ResTable_entry size
    put16(body, 0); // flags
    put32(body, key);
    putValue(body, String, valueString);
    return chunk(TableType, tail, body);
}

} // namespace

QByteArray writeArsc(const ArscContent &content) {
    StringPoolBuilder values(content.utf8Values);
    StringPoolBuilder types(false);
    StringPoolBuilder keys(false);
    // Type ids are one-based while pool indexes start at 0, so "drawable" becomes 1 and "string"
    // 2. ArscContent::iconId and appNameId contain these numbers, so the order of the two add()
    // calls must not change.
    const quint8 drawableType = quint8(types.add(QStringLiteral("drawable")) + 1);
    const quint8 stringType = quint8(types.add(QStringLiteral("string")) + 1);
    const quint32 iconKey = keys.add(QStringLiteral("icon"));
    const quint32 nameKey = keys.add(QStringLiteral("app_name"));

    // The flag tells the reader that the entry varies by density, which is true only with several
    // icons.
    QByteArray typeChunks = typeSpec(drawableType, content.icons.size() > 1 ? 0x0100 : 0);
    for (const ArscContent::Icon &icon : content.icons)
        typeChunks += typeChunk(drawableType, icon.density, iconKey, values.add(icon.path));
    typeChunks += typeSpec(stringType, 0);
    typeChunks += typeChunk(stringType, 0, nameKey, values.add(content.appName));

    const QByteArray typePool = types.toChunk();
    const QByteArray keyPool = keys.toChunk();
    // 8 common bytes, the 4-byte id, the 256-byte name and five 4-byte fields make 288.
    const quint32 packageHeader = 288;
    QByteArray tail;
    put32(tail, 0x7f);
    QByteArray name(256, '\0');
    // The field holds 128 UTF-16 units; stopping at 127 keeps a terminating zero.
    const QString pkg = content.packageName.left(127);
    for (int i = 0; i < pkg.size(); ++i) {
        name[2 * i] = char(pkg.at(i).unicode() & 0xff);
        name[2 * i + 1] = char(pkg.at(i).unicode() >> 8);
    }
    tail += name;
    put32(tail, packageHeader);                            // typeStrings
    put32(tail, quint32(types.size()));                    // lastPublicType
    put32(tail, packageHeader + quint32(typePool.size())); // keyStrings
    put32(tail, quint32(keys.size()));                     // lastPublicKey
    put32(tail, 0);                                        // typeIdOffset
    const QByteArray package = chunk(TablePackage, tail, typePool + keyPool + typeChunks);

    QByteArray tableTail;
    put32(tableTail, 1); // packageCount
    return chunk(Table, tableTail, values.toChunk() + package);
}
