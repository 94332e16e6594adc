#pragma once
#include <QString>

// Installs the edition from its installer archive and removes it again: the files in its
// folder, its registry values under HKEY_LOCAL_MACHINE\SOFTWARE\Vemuro_582_dt and its key-map
// folder. The caller stops the front end first.
namespace EmulatorInstaller {
// A morvane::Code: Ok, InstallerMissing, InstallerDamaged, InstallerWriteFailed,
// InstallerRegistryFailed. error gets the reason.
int install(const QString &archivePath, QString *error = nullptr);
// Removes the installation, its registry key and the emulator's data (the .NET flag stays).
bool uninstall(QString *error = nullptr);
bool isInstalled();
QString installedVersion(); // empty when not installed
} // namespace EmulatorInstaller
