/*
 * Decides whether a folder may be removed, answering with its canonical path or with an empty
 * string. removable() resolves the candidate and the registered location, requires both to be the
 * same existing folder, and then asks isKept(). That one tests the path against top-level system
 * names and against the places that keptPlaces() gathers afresh for the question.
 */
#include "ProgramFolder.h"

#include "UninstallEntry.h"

#include <win/Shell.h>
#include <win/SystemRoot.h>

#include <QDir>
#include <QFileInfo>

namespace ProgramFolder {

namespace {

const char *const kSystemFolders[] = {"bin",    "boot",       "dev",   "etc", "home", "lib",  "lib32", "lib64",
                                      "libx32", "lost+found", "media", "mnt", "opt",  "proc", "root",  "run",
                                      "sbin",   "snap",       "srv",   "sys", "tmp",  "usr",  "var"};

// Resolved, or empty when the folder does not exist.
QString canonical(const QString &path) {
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

// folder is place, or lies above it.
bool holds(const QString &folder, const QString &place) {
    if (place.isEmpty())
        return false;
    // The added slash limits the match to whole path parts: "/data/kx" holds "/data/kx/sub" but
    // not "/data/kx2".
    return place == folder || place.startsWith(folder + QLatin1Char('/'));
}

// Looked up without creating anything: the check writes nothing.
QStringList keptPlaces() {
    QStringList places{QDir::homePath(), win::systemRoot()};
    places << win::existingDriveRoots();
    using win::ShellFolder;
    for (const ShellFolder folder :
         {ShellFolder::Desktop, ShellFolder::CommonDesktop, ShellFolder::Programs, ShellFolder::CommonPrograms,
          ShellFolder::StartMenu, ShellFolder::AppData, ShellFolder::LocalAppData, ShellFolder::QuickLaunch,
          ShellFolder::Temp, ShellFolder::ProgramFiles})
        places << win::shellFolderPath(folder);
    // Both spellings: the place as given (a link may lead to it) and resolved.
    QStringList out;
    for (const QString &place : places)
        out << QDir::cleanPath(QDir(place).absolutePath()) << canonical(place);
    return out;
}

} // namespace

bool isKept(const QString &folder) {
    // An empty or relative path counts as kept, so a folder that cannot be judged is refused.
    if (folder.isEmpty() || folder == QLatin1String("/") || !folder.startsWith(QLatin1Char('/')))
        return true;
    const QString top = folder.section(QLatin1Char('/'), 1, 1);
    // True just for folders directly below the root: "/opt" is looked up in the list, "/opt/kx" is
    // not.
    if (folder == QLatin1Char('/') + top) {
        for (const char *name : kSystemFolders) {
            if (top == QLatin1String(name))
                return true;
        }
    }
    for (const QString &place : keptPlaces()) {
        if (holds(folder, place))
            return true;
    }
    return false;
}

QString removable(const QString &ownFolder, const QString &installLocation) {
    const QString own = canonical(ownFolder);
    // The emptiness test comes first because two folders that do not exist both resolve to an
    // empty string and would compare equal.
    if (own.isEmpty() || own != canonical(installLocation) || isKept(own))
        return {};
    const QFileInfo kx(own + QStringLiteral("/KX.exe"));
    if (!kx.exists() || kx.isDir())
        return {};
    return own;
}

QString removable(const QString &ownFolder) {
    QString installLocation;
    if (!ReadUninstallValue(QStringLiteral("InstallLocation"), &installLocation))
        return {};
    return removable(ownFolder, installLocation);
}

} // namespace ProgramFolder
