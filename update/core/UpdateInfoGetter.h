#pragma once
#include "ConfigFileDownLoad.h"
#include "UpgradeCheckAnswer.h"
#include "UpgradeService.h"

// The signed upgrade check: one request, its answer read through the getters below.
class UpdateInfoGetter : public ConfigFileDownLoad::ConfigFileDownLoadEntrust {
public:
    class UpdateInfoGetterEntrust {
    public:
        virtual ~UpdateInfoGetterEntrust() = default;
        // On the request's worker thread. false: no answer, an unreadable one, or an offered
        // upgrade whose version cannot name a folder.
        virtual void OnUpdateInfoGot(bool ok) = 0;
    };

    explicit UpdateInfoGetter(UpgradeService service = UpgradeService::fromDeployment());

    void SetEntrust(UpdateInfoGetterEntrust *entrust) { m_entrust = entrust; }
    // Starts the request and returns at once.
    void BuildUpgradeCheckUrl(const QByteArray &appid, const QByteArray &version);
    QByteArray MakeUpgradeSign(const QByteArray &appid, const QByteArray &version) const;

    void OnConfigFileDownLoaded(bool ok, const QByteArray &body) override;

    // Ask only after OnUpdateInfoGot reported true; the answer does not change afterwards.
    bool IsUpdateOffered() const { return m_answer.code == 0; }
    bool IsNotLatest() const { return m_answer.code != -101; }
    bool IsForceUpdate() const { return m_parsed && m_answer.type == 1; }
    int GetUpdateType() const { return m_parsed ? m_answer.type : -1; }
    QByteArray GetVersion() const { return m_answer.version; }
    QByteArray GetMd5() const { return m_answer.md5; }
    QByteArray GetExplain() const { return m_answer.explain; }
    QByteArray GetUrl() const { return m_answer.url; }
    // The last segment of the url's path, without query or fragment; "58290Browser.zip" when
    // that is no plain file name (no "/" at all, a url ending in "/", "..").
    QByteArray GetPackageName() const;
    // Why the last check failed, for the log.
    QString lastError() const { return m_error; }

private:
    bool offerNamesPaths();

    UpgradeService m_service;
    ConfigFileDownLoad m_download;
    UpgradeCheckAnswer m_answer;
    bool m_parsed = false;
    QString m_error;
    UpdateInfoGetterEntrust *m_entrust = nullptr;
};
