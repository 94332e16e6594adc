/*
 * Clears out the folders of older versions that lie beside the program folder. Folder names pass
 * IsNumericVersion before they reach CompareVersions, which orders digit texts only. The
 * components stay text throughout, so their length cannot overflow a number.
 */
#include "OldVersionCleanup.h"

#include "FileHelpers.h"
#include "UpdatePaths.h"

#include <QDir>
#include <QStringList>

namespace {

// One component as a number without its leading zeros, compared by length first.
int compareComponent(QString a, QString b) {
    // The last digit stays, so "000" becomes "0" and not an empty text.
    while (a.size() > 1 && a.startsWith(QLatin1Char('0')))
        a.remove(0, 1);
    while (b.size() > 1 && b.startsWith(QLatin1Char('0')))
        b.remove(0, 1);
    // Without leading zeros the longer text is the larger number: "10" beats "9". At equal length,
    // text order is number order.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

bool IsNumericVersion(const QString &version) {
    if (version.isEmpty())
        return false;
    // split keeps empty parts, so "1..2" and "1." are refused here.
    for (const QString &component : version.split(QLatin1Char('.'))) {
        if (component.isEmpty())
            return false;
        for (const QChar c : component) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
    }
    return true;
}

int CompareVersions(const QString &a, const QString &b) {
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (int i = 0; i < qMax(left.size(), right.size()); ++i) {
        const int order = compareComponent(left.value(i, QStringLiteral("0")), right.value(i, QStringLiteral("0")));
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

bool RemoveOldVersionFolders(const UpdatePaths &paths, const QString &installedVersion, const QString &newVersion) {
    if (installedVersion.isEmpty() || newVersion.isEmpty())
        return false;
    // A new version that is not plain numbers orders nothing: keep every folder.
    if (!IsNumericVersion(newVersion))
        return true;
    const QString parent = paths.ParentOfExeFolder();
    // Links are left out, so only real folders are candidates.
    const QStringList names =
        QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (name.count(QLatin1Char('.')) != 3 || !IsNumericVersion(name))
            continue;
        // The installed version is older than the new one after an upgrade, so it needs its own
        // test to be kept.
        if (name == installedVersion || name == newVersion || CompareVersions(name, newVersion) >= 0)
            continue;
        const QString folder = parent + QLatin1Char('/') + name;
        if (FileHelpers::FileExists(folder + QStringLiteral("/chrome.dll")))
            FileHelpers::RemoveFolderTree(folder);
    }
    // Also true when a folder could not be removed; that result is not passed on.
    return true;
}
