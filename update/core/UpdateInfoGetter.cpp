#include "UpdateInfoGetter.h"

#include "PathPart.h"

UpdateInfoGetter::UpdateInfoGetter(UpgradeService service) : m_service(std::move(service)) {}

void UpdateInfoGetter::BuildUpgradeCheckUrl(const QByteArray &appid, const QByteArray &version) {
    m_parsed = false;
    m_error.clear();
    m_download.SetEntrust(this);
    m_download.Start(m_service.checkUrl(appid, version));
}

QByteArray UpdateInfoGetter::MakeUpgradeSign(const QByteArray &appid, const QByteArray &version) const {
    return m_service.MakeUpgradeSign(appid, version);
}

void UpdateInfoGetter::OnConfigFileDownLoaded(bool ok, const QByteArray &body) {
    m_answer = {};
    if (!ok)
        m_error = QStringLiteral("the upgrade check request failed");
    m_parsed = ok && UpgradeCheckAnswer::parse(body, &m_answer, &m_error) && offerNamesPaths();
    if (!m_parsed)
        m_answer = {};
    if (m_entrust)
        m_entrust->OnUpdateInfoGot(m_parsed);
}

QByteArray UpdateInfoGetter::GetPackageName() const {
    const int slash = m_answer.url.lastIndexOf('/');
    return slash < 0 ? QByteArrayLiteral("58290Browser.zip") : m_answer.url.mid(slash + 1);
}

bool UpdateInfoGetter::offerNamesPaths() {
    // An offered version names the folder "V<version>" and the url's last part the package file.
    if (!IsUpdateOffered())
        return true;
    if (!PathPart::isValidVersion(m_answer.version)) {
        m_error = QStringLiteral("the offered version is not a valid folder name");
        return false;
    }
    if (!PathPart::isValidFileName(GetPackageName())) {
        m_error = QStringLiteral("the package name in the url is not a valid file name");
        return false;
    }
    return true;
}
