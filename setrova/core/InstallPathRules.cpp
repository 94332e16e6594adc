/*
 * Proposes an install root and judges a chosen one. Free space comes through a callable, so both
 * work with any source of figures. A negative figure means no answer: the proposal skips that
 * drive, while the check fails with it. The notice is derived from the check's result alone.
 */
#include "InstallPathRules.h"

#include <win/Shell.h>

#include <QDir>

namespace InstallPathRules {

namespace {
constexpr qint64 kGiB = qint64(1) << 30;
constexpr qint64 kRequiredGiB = 5;
// "/" separates folders here where "\" does on the product's home platform; both pass.
const QString kAllowed = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz :\\._-@[]()/");
} // namespace

qint64 systemFreeBytes(const QString &path) {
    return win::diskFreeBytes(path);
}

QString defaultInstallRoot(const QStringList &driveRoots, const FreeBytes &freeBytes) {
    if (driveRoots.isEmpty())
        return {};
    QString best;
    qint64 bestFree = -1;
    for (const QString &drive : driveRoots) {
        const qint64 free = freeBytes(drive);
        if (free < 0)
            continue;
        // Starting from -1 lets a full drive with 0 bytes free still count as one that answered.
        if (free > bestFree) {
            best = drive;
            bestFree = free;
        }
    }
    if (best.isEmpty())
        best = driveRoots.first();
    return QDir::cleanPath(best + QStringLiteral("/DPN"));
}

QString defaultInstallRoot(const FreeBytes &freeBytes) {
    QStringList roots;
    const QStringList letters = win::driveLetters();
    for (const QString &letter : letters)
        roots << win::driveRoot(letter.at(0));
    return defaultInstallRoot(roots, freeBytes);
}

QString programFolder(const QString &installRoot) {
    // A picked root "/" gives "/KXshouyou", never a doubled separator.
    return QDir::cleanPath(installRoot + QStringLiteral("/KXshouyou"));
}

RootCheck checkInstallRoot(const QString &installRoot, const FreeBytes &freeBytes) {
    if (installRoot.isEmpty())
        return RootCheck::Empty;
    // Runs before the disk is asked, so freeBytes never gets a path with other characters.
    for (const QChar c : installRoot) {
        if (!kAllowed.contains(c))
            return RootCheck::BadCharacters;
    }
    const qint64 free = freeBytes(installRoot);
    if (free < 0)
        return RootCheck::DiskCheckFailed;
    // The division drops the remainder: one byte short of 5 GiB counts as 4 and fails, exactly
    // 5368709120 bytes pass.
    if (free / kGiB < kRequiredGiB)
        return RootCheck::DiskTooSmall;
    return RootCheck::Ok;
}

QString message(RootCheck check) {
    // Without a default, compilers can warn when a new RootCheck value has no text; the final
    // return covers values outside the enum.
    switch (check) {
    case RootCheck::Ok:
        return {};
    case RootCheck::Empty:
        return QStringLiteral("安装路径不能为空！");
    case RootCheck::BadCharacters:
        return QStringLiteral("安装路径不支持中文或者特殊字符！");
    case RootCheck::DiskCheckFailed:
        return QStringLiteral("安装路径的磁盘空间检查出错！");
    case RootCheck::DiskTooSmall:
        return QStringLiteral("安装路径的磁盘空间不足！");
    }
    return {};
}

} // namespace InstallPathRules
