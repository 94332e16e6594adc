#pragma once
// A system root with the local service, and the answers of its upgrade endpoint.
#include <TestEnvironment.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <memory>

class UpgradeFixture {
public:
    UpgradeFixture();
    bool start();

    TestSystemRoot &root() { return *m_root; }
    LocalService &service() { return *m_service; }
    QString url(const QString &path) const; // http://127.0.0.1:<port><path>
    // Writes <root>/<relativePath> of the served files.
    bool writeFile(const QString &relativePath, const QByteArray &bytes) const;
    // The answer for appid and version ("*": any other version); "{host}" becomes the service.
    bool setAnswer(const QString &appid, const QString &version, const QJsonValue &answer);
    bool setRawAnswer(const QString &appid, const QString &version, const QString &text);
    QByteArray salt() const;

private:
    std::unique_ptr<TestSystemRoot> m_root;
    std::unique_ptr<LocalService> m_service;
    QJsonObject m_answers;
};
