#pragma once
#include <QString>

class MorvApkInfo;
struct MorvaneApi;

// A package file on disk as the emulator access library reads it (Morv_getPackageInfo, path and
// texts in the system's 8-bit code page). A missing library reads every file as no package, and
// so does anything that is not a regular file (a FIFO, a device, a folder), which is never
// handed to the library.
namespace PackageFile {

// A new record for the game in the file: package name, label, launch activity, version code
// and name, `localSource` the path, `size` the file's size, `installtime` now, state 0. Null
// when the file is no readable package or its package name is not a valid one.
MorvApkInfo *newRecord(const MorvaneApi &api, const QString &path);

// The package name and version code of the package in the file; false when the file is no
// readable package.
bool identify(const MorvaneApi &api, const QString &path, QString *packageName, qint32 *versionCode);

} // namespace PackageFile
