/*
 * Fills an environment from the running process; the folders stay empty and the timings keep their
 * defaults. The application object must already exist.
 */
#include "UpdaterEnvironment.h"

#include <win/Shell.h>

#include <QCoreApplication>
#include <QSystemTrayIcon>

UpdaterEnvironment UpdaterEnvironment::fromProcess() {
    UpdaterEnvironment env;
    env.arguments = QCoreApplication::arguments();
    env.freeBytes = win::diskFreeBytes;
    env.trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
    env.service = UpgradeService::fromDeployment();
    return env;
}
