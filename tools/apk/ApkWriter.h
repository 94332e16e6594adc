#pragma once
#include "AndroidResources.h"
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
    QString activity = QStringLiteral(".MainActivity"); // relative to the package when it starts with "."
    QString orientation;                                // "landscape", "portrait" or empty
    bool labelAsResource = false;                       // android:label="@string/app_name" instead of the plain text
    bool utf8Manifest = false;                          // the manifest's string pool in UTF-8
    IconStyle icon;
};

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
} // namespace ApkWriter
