#pragma once
#include <QtGlobal>

// Numbers of Android's compiled resource formats (binary XML and the resource table), shared
// by the package reader and the sample-package writer.
namespace AndroidRes {

enum ChunkType : quint16 {
    StringPool = 0x0001,
    Table = 0x0002,
    Xml = 0x0003,
    XmlStartNamespace = 0x0100,
    XmlEndNamespace = 0x0101,
    XmlStartElement = 0x0102,
    XmlEndElement = 0x0103,
    XmlResourceMap = 0x0180,
    TablePackage = 0x0200,
    TableType = 0x0201,
    TableTypeSpec = 0x0202,
};

enum ValueType : quint8 { Reference = 0x01, String = 0x03, IntDec = 0x10, IntHex = 0x11, IntBoolean = 0x12 };

// Framework attribute ids.
namespace Attr {
constexpr quint32 label = 0x01010001;
constexpr quint32 icon = 0x01010002;
constexpr quint32 name = 0x01010003;
constexpr quint32 screenOrientation = 0x0101001e;
constexpr quint32 minSdkVersion = 0x0101020c;
constexpr quint32 versionCode = 0x0101021b;
constexpr quint32 versionName = 0x0101021c;
constexpr quint32 targetSdkVersion = 0x01010270;
} // namespace Attr

} // namespace AndroidRes
