#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// What the library knows of a package file.
struct ApkPackage {
    QString packageName;
    quint32 versionCode = 0;
    QString versionName;
    QString launchActivity;
    QString label;
    int orientation = -1; // 0 landscape, 1 portrait, -1 unspecified
    QString iconEntry;    // zip entry of the best bitmap icon; empty when there is none
};

// Reads real package files: the zip, its binary manifest and its resource table, all with
// bounded sizes. Anything that is not a readable package (a package name that breaks the
// naming rule included) gives no result and an error text.
namespace ApkReader {
std::optional<ApkPackage> read(const QString &path, QString *error = nullptr);
// The icon image (PNG, JPEG or WebP bytes); empty when the package has none.
QByteArray icon(const QString &path, const ApkPackage &package, QString *error = nullptr);
// One or more segments of ASCII letters, digits and underscores separated by single dots.
bool isValidPackageName(const QString &name);
} // namespace ApkReader
