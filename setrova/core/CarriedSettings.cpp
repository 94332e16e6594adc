/*
 * Falls back to the carried settings only when nothing else is present; an empty KX_DEPLOYMENT_INI
 * counts as unset.
 */
#include "CarriedSettings.h"

#include <win/DeploymentSettings.h>

#include <QFileInfo>

void UseCarriedDeploymentSettings(const QString &programFolder, const QString &carried) {
    if (!qEnvironmentVariableIsEmpty("KX_DEPLOYMENT_INI") ||
        QFileInfo::exists(programFolder + QStringLiteral("/deployment.ini")))
        return;
    win::DeploymentSettings::useFile(carried);
}
