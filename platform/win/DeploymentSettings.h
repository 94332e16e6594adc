#pragma once
#include <QString>

namespace win {

// The deployment's settings: service hosts (host[:port]), keys and names that differ per
// deployment. Read from KX_DEPLOYMENT_INI when set, else deployment.ini beside the program
// (QCoreApplication::applicationDirPath), section [Deployment]; key names are case-insensitive
// and a value in double quotes loses them. Missing file or key: fallback. A malformed file is
// not trusted at all: every key gives its fallback and error() says which line is wrong.
namespace DeploymentSettings {
QString path();
// This process reads file from now on, whatever the environment says; the programs it
// starts are not told and read their own. Call before other threads use the settings.
void useFile(const QString &file);
QString value(const QString &key, const QString &fallback = {});
// Why the file could not be read, empty when it was fine (or is absent).
QString error();
} // namespace DeploymentSettings

} // namespace win
