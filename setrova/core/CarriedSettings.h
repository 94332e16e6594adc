#pragma once
#include <QString>

// A downloaded installer comes alone: without deployment settings of its own (KX_DEPLOYMENT_INI,
// or deployment.ini in programFolder) it reads the copy it carries (carried, a ":/" resource),
// where it is, in memory: nothing is written for it, so a full temporary folder still lets the
// installer report and look its channel up. Only this process: the KX it starts reads the file
// of its own program folder. Call before other threads use the settings.
void UseCarriedDeploymentSettings(const QString &programFolder,
                                  const QString &carried = QStringLiteral(":/setrova/deployment.ini"));
