#pragma once
#include <QByteArray>
#include <QString>

// Where and how to ask the upgrade service: its host and the salt of the request's sign.
struct UpgradeService {
    QString host;    // host[:port]
    QByteArray salt; // UpgradeSignSalt

    // ServiceHost and UpgradeSignSalt of the deployment settings.
    static UpgradeService fromDeployment();

    // MD5 of appid, version and the salt joined, as 32 lowercase hex digits.
    QByteArray MakeUpgradeSign(const QByteArray &appid, const QByteArray &version) const;
    // http://<host>/version/ajaxGetUpgradeInfo?appid=..&version=..&sign=..; appid and version
    // are percent-encoded where they would change the query, the sign covers the raw texts.
    QString checkUrl(const QByteArray &appid, const QByteArray &version) const;
};
