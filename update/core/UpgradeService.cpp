/*
 * Builds the signed address of the upgrade check from the deployment's host and salt.
 */
#include "UpgradeService.h"

#include "MD5.h"

#include <win/DeploymentSettings.h>

UpgradeService UpgradeService::fromDeployment() {
    UpgradeService service;
    service.host = win::DeploymentSettings::value(QStringLiteral("ServiceHost"));
    service.salt = win::DeploymentSettings::value(QStringLiteral("UpgradeSignSalt")).toUtf8();
    return service;
}

QByteArray UpgradeService::MakeUpgradeSign(const QByteArray &appid, const QByteArray &version) const {
    // The three parts are joined without separators, and their order decides the digest.
    return MD5(appid + version + salt).HexDigest();
}

QString UpgradeService::checkUrl(const QByteArray &appid, const QByteArray &version) const {
    // The sign covers the raw bytes, not the encoded ones: version "1 b" is signed as it stands
    // but sent as "1%20b".
    const QByteArray query = "appid=" + appid.toPercentEncoding() + "&version=" + version.toPercentEncoding() +
                             "&sign=" + MakeUpgradeSign(appid, version);
    return QStringLiteral("http://") + host + QStringLiteral("/version/ajaxGetUpgradeInfo?") +
           QString::fromLatin1(query);
}
