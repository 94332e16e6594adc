#include "UpdaterEnvironment.h"

#include <win/Shell.h>

#include <QCoreApplication>

UpdaterEnvironment UpdaterEnvironment::fromProcess() {
    UpdaterEnvironment env;
    env.arguments = QCoreApplication::arguments();
    env.freeBytes = win::diskFreeBytes;
    env.service = UpgradeService::fromDeployment();
    return env;
}
