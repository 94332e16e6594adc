#pragma once
#include <QString>

// Which folder the uninstaller may remove. It removes the folder it stands in only when that
// is the registered installation (InstallLocation of the uninstall entry), compared after
// resolving links and "."/".." parts, holds KX.exe, and is none of the folders a user or the
// system keeps: the file-system root, a top-level system folder, the user's home folder, the
// machine's drive and shell folders, or a folder above any of them.
namespace ProgramFolder {

// The folder to remove, as its canonical path; empty when ownFolder may not be removed.
QString removable(const QString &ownFolder, const QString &installLocation);
// The same with the InstallLocation of the machine's uninstall entry.
QString removable(const QString &ownFolder);
// True when removing folder (a canonical path) would take a kept folder with it.
bool isKept(const QString &folder);

} // namespace ProgramFolder
