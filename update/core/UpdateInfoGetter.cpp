/*
 * Sends the upgrade check and turns its reply into an answer the getters read. The request's
 * worker thread calls OnConfigFileDownLoaded, which parses, checks the version and then reports to
 * the entrust.
 */
#include "UpdateInfoGetter.h"

#include "PathPart.h"

UpdateInfoGetter::UpdateInfoGetter(UpgradeService service) : m_service(std::move(service)) {}

void UpdateInfoGetter::BuildUpgradeCheckUrl(const QByteArray &appid, const QByteArray &version) {
    m_parsed = false;
    m_error.clear();
    // Set before Start, because the reply comes on another thread.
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
    // The order matters: offerNamesPaths reads the answer that parse has just filled.
    m_parsed = ok && UpgradeCheckAnswer::parse(body, &m_answer, &m_error) && offerNamesPaths();
    // An emptied answer has code 0, which reads as an offer, so the getters count only after a
    // true report.
    if (!m_parsed)
        m_answer = {};
    // Comes last, so the entrust finds the answer and error complete.
    if (m_entrust)
        m_entrust->OnUpdateInfoGot(m_parsed);
}

QByteArray UpdateInfoGetter::GetPackageName() const {
    static const QByteArray fallback = QByteArrayLiteral("58290Browser.zip");
    // The last segment of the url's path: its query and fragment name no file.
    QByteArray path = m_answer.url;
    // Cut before the slash is looked for, as a query may hold one: "/a/b.zip?x=/c" gives "b.zip".
    const int query = path.indexOf('?');
    if (query >= 0)
        path.truncate(query);
    const int fragment = path.indexOf('#');
    if (fragment >= 0)
        path.truncate(fragment);
    const int slash = path.lastIndexOf('/');
    const QByteArray name = slash < 0 ? QByteArray() : path.mid(slash + 1);
    return PathPart::isValidFileName(name) ? name : fallback;
}

bool UpdateInfoGetter::offerNamesPaths() {
    // An offered version names the folder "V<version>" (just "V" when the answer has none).
    if (!IsUpdateOffered() || m_answer.version.isEmpty() || PathPart::isValidVersion(m_answer.version))
        return true;
    m_error = QStringLiteral("the offered version is not a valid folder name");
    return false;
}
