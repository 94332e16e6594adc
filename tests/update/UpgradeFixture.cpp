/*
 * Gives update tests a system root and a local service whose served folder lies below that root,
 * so the root is created first. start() must succeed before url() is used, since it launches the
 * service and enters its host in the root. Answers collect in memory by appid and version, and
 * each change rewrites the whole answers file.
 */
#include "UpgradeFixture.h"

#include <win/DeploymentSettings.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

UpgradeFixture::UpgradeFixture()
    : m_root(std::make_unique<TestSystemRoot>()),
      m_service(std::make_unique<LocalService>(m_root->path() + QStringLiteral("/served"))) {}

bool UpgradeFixture::start() {
    if (!m_service->start())
        return false;
    m_root->setServiceHost(m_service->host());
    return true;
}

QString UpgradeFixture::url(const QString &path) const {
    return QStringLiteral("http://") + m_service->host() + path;
}

bool UpgradeFixture::writeFile(const QString &relativePath, const QByteArray &bytes) const {
    const QString path = m_service->filesRoot() + QLatin1Char('/') + relativePath;
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool UpgradeFixture::setAnswer(const QString &appid, const QString &version, const QJsonValue &answer) {
    // Takes the versions already stored for this appid, or an empty object, so that a new answer
    // replaces only its own version.
    QJsonObject versions = m_answers.value(appid).toObject();
    versions.insert(version, answer);
    m_answers.insert(appid, versions);
    return writeFile(QStringLiteral("upgrade/answers.json"), QJsonDocument(m_answers).toJson());
}

bool UpgradeFixture::setRawAnswer(const QString &appid, const QString &version, const QString &text) {
    return setAnswer(appid, version, QJsonObject{{QStringLiteral("$raw"), text}});
}

QByteArray UpgradeFixture::salt() const {
    return win::DeploymentSettings::value(QStringLiteral("UpgradeSignSalt")).toUtf8();
}
