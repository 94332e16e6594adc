#pragma once
#include "IconPainter.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// What a sample package declares.
struct SampleApp {
    QString packageName;
    QString label;
    quint32 versionCode = 1;
    QString versionName = QStringLiteral("1.0");
    QString activity = QStringLiteral(".MainActivity");  // relative to the package when it starts with "."
    QString orientation;          // "landscape", "portrait" or empty
    bool labelAsResource = false; // android:label="@string/app_name" instead of the plain text
    IconStyle icon;
};

// Android's attribute ids for the attributes the samples use.
namespace AndroidAttr {
constexpr quint32 label = 0x01010001;
constexpr quint32 icon = 0x01010002;
constexpr quint32 name = 0x01010003;
constexpr quint32 screenOrientation = 0x0101001e;
constexpr quint32 minSdkVersion = 0x0101020c;
constexpr quint32 versionCode = 0x0101021b;
constexpr quint32 versionName = 0x0101021c;
constexpr quint32 targetSdkVersion = 0x01010270;
}

// Zip entries in order: name and content.
using ZipEntries = QList<QPair<QString, QByteArray>>;

namespace ApkWriter {
QByteArray manifest(const SampleApp &app);
QByteArray resourceTable(const SampleApp &app);
QByteArray iconPng(const SampleApp &app, int size);
// Every file of the package.
ZipEntries entries(const SampleApp &app);
// A zip of the entries (deflated), in memory. Empty on failure.
QByteArray zip(const ZipEntries &entries, QString *error = nullptr);
// Writes the package atomically.
bool write(const SampleApp &app, const QString &path, QString *error = nullptr);
}
