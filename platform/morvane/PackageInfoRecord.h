#pragma once
#include "ApkReader.h"
#include "Morvane.h"

#include <QByteArray>

// Filling the library's fixed-size text fields.
namespace PackageInfoRecord {
// Copies 8-bit text (the system code page, UTF-8 here) into buffer (capacity bytes), cut at
// a character boundary and always NUL-terminated. Returns false when it had to cut.
bool copyText(char *buffer, int capacity, const QByteArray &text);
// The package name and activity must fit whole (a cut one would name another package);
// version name and label are cut when too long. False when the record cannot be filled.
bool fill(const ApkPackage &package, MorvanePackageInfo *info);
} // namespace PackageInfoRecord
