/*
 * Installing checks the package file, copies it and its icon into the package's folder, and then
 * enters the record in the shared state. Uninstalling goes the other way, record first and folder
 * second. The record alone decides whether a package counts as installed; the folder is not
 * consulted.
 */
#include "PackageStore.h"
#include "ApkReader.h"
#include "Morvane.h"

#include "win/Shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// QSaveFile replaces the target only on commit, so an early return leaves an existing file as it
// was.
bool copyFile(const QString &from, const QString &to) {
    QFile in(from);
    QSaveFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    char buffer[256 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (out.write(buffer, n) != n)
            return false;
    }
    return out.commit();
}

bool saveBytes(const QString &path, const QByteArray &bytes) {
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

} // namespace

QString PackageStore::iconPath(const QString &packageName) const {
    return m_state.packageDir(packageName) + QStringLiteral("/icon");
}

bool PackageStore::isInstalled(const QString &packageName) {
    return m_state.read().packages.contains(packageName);
}

int PackageStore::install(const QString &apkPath, QString *packageName) {
    const QFileInfo file(apkPath);
    if (!file.isFile() || !file.isReadable())
        return morvane::ApkFileMissing;
    const std::optional<ApkPackage> apk = ApkReader::read(apkPath);
    if (!apk)
        return morvane::ApkInvalid;
    // Kept in a local so the iterator found next stays valid.
    const QMap<QString, InstalledPackage> packages = m_state.read().packages;
    const auto installed = packages.constFind(apk->packageName);
    // An equal version may be reinstalled: over version 12, 11 is refused while 12 and 13 pass.
    if (installed != packages.constEnd() && installed->versionCode > apk->versionCode)
        return morvane::ApkVersionDowngrade;

    const QString dir = m_state.packageDir(apk->packageName);
    if (!QDir().mkpath(dir))
        return morvane::ApkStorageError;
    const qint64 free = win::diskFreeBytes(dir);
    // A negative figure skips the space check instead of failing the install.
    if (free >= 0 && free < file.size())
        return morvane::ApkStorageFull;
    if (!copyFile(apkPath, dir + QStringLiteral("/base.apk")))
        return morvane::ApkStorageError;
    const QByteArray icon = ApkReader::icon(apkPath, *apk);
    // Removes an icon left by an earlier install when this package yields none.
    if (icon.isEmpty())
        QFile::remove(iconPath(apk->packageName));
    else if (!saveBytes(iconPath(apk->packageName), icon))
        return morvane::ApkStorageError;

    InstalledPackage record;
    record.label = apk->label;
    record.versionCode = apk->versionCode;
    record.versionName = apk->versionName;
    record.activity = apk->launchActivity;
    record.orientation = apk->orientation;
    const QString name = apk->packageName;
    // Inserted last, so a first install is listed only once its files are in place; an upgrade
    // replaces the old record.
    if (!m_state.update([&](EditionStateData &d) { d.packages.insert(name, record); }))
        return morvane::ApkStorageError;
    if (packageName)
        *packageName = name;
    return morvane::Ok;
}

int PackageStore::uninstall(const QString &packageName) {
    bool removed = false;
    m_state.update([&](EditionStateData &d) {
        removed = d.packages.remove(packageName) > 0;
        // Cleared in the same update, so the state does not keep naming a removed package as
        // foreground.
        if (d.foreground == packageName)
            d.foreground.clear();
    });
    if (!removed)
        return morvane::AppNotInstalled;
    // The name becomes part of a path deleted recursively, so only names passing this check get
    // that far.
    if (ApkReader::isValidPackageName(packageName))
        QDir(m_state.packageDir(packageName)).removeRecursively();
    return morvane::Ok;
}
