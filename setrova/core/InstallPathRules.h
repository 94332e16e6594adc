#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// Where the product may go: the proposed install root, the text shown for it, and the checks
// before an install starts. The install root is a folder; the program folder is its
// sub-folder KXshouyou.
namespace InstallPathRules {

// Free bytes for the caller on the file system holding a path; -1 when it cannot be asked.
using FreeBytes = std::function<qint64(const QString &path)>;
qint64 systemFreeBytes(const QString &path);

// The drive (root folder) with strictly the most free bytes, earlier ones winning ties, drives
// that cannot be asked skipped; the first drive when none answers. Followed by "/DPN".
QString defaultInstallRoot(const QStringList &driveRoots, const FreeBytes &freeBytes);
// The same over the machine's drives.
QString defaultInstallRoot(const FreeBytes &freeBytes = systemFreeBytes);

// The program folder of an install root, root/KXshouyou ("/KXshouyou" for the root "/"); the
// window shows it as the install path.
QString programFolder(const QString &installRoot);
// Longest program folder path the window accepts.
constexpr int MaxDisplayPathLength = 250;

enum class RootCheck { Ok, Empty, BadCharacters, DiskCheckFailed, DiskTooSmall };
// Checks in order: not empty, only the characters the product's folders may hold (digits,
// ASCII letters, space and : \ / . _ - @ [ ] ( )), at least 5 GiB free (counted in whole GiB).
RootCheck checkInstallRoot(const QString &installRoot, const FreeBytes &freeBytes);
// The notice the window shows for a failed check; empty for Ok.
QString message(RootCheck check);

} // namespace InstallPathRules
