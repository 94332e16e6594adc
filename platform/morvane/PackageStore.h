#pragma once
#include "EditionState.h"

#include <QString>

// The packages installed in the emulator: a copy of each package file and its icon in the
// edition's data folder, and their records in the shared state.
class PackageStore {
public:
    explicit PackageStore(EditionState &state) : m_state(state) {}

    // A morvane::Code: Ok, ApkFileMissing, ApkInvalid, ApkVersionDowngrade, ApkStorageFull,
    // ApkStorageError. On success *packageName names what was installed.
    int install(const QString &apkPath, QString *packageName = nullptr);
    // Ok or AppNotInstalled.
    int uninstall(const QString &packageName);
    bool isInstalled(const QString &packageName);
    // <data>/packages/<package>/icon, written at install when the package has one.
    QString iconPath(const QString &packageName) const;

private:
    EditionState &m_state;
};
