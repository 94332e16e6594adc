#pragma once
// An installed product in a private system root, the local service with its upgrade answers
// and packages, and the records of the KX.exe stand-in.
#include <TestEnvironment.h>

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <memory>

class UpdaterFixture {
public:
    static const QString AppId;            // TOPXUR
    static const QString InstalledVersion; // 1.0.691
    static const QString OfferedVersion;   // 1.0.700

    UpdaterFixture();
    bool start(); // the service; false when it cannot start

    TestSystemRoot &root() { return *m_root; }
    LocalService &service() { return *m_service; }
    QString programFolder() const; // the folder of Update's executable
    QString versionFolderParent() const;

    // KX.exe (the stand-in) and a few files in the program folder, version folders beside it
    // (1.0.600.0 and 1.0.650.0 holding chrome.dll, 1.0.500.0 without, 1.0.800.0 newer) and the
    // uninstall entry with DisplayVersion 1.0.691.
    bool installProduct();
    // Puts the stand-in into the program folder under name.
    bool placeRecorder(const QString &name) const;
    // A 7z archive of files served at /pkg/<name>; its MD5 in lowercase hex, empty on failure.
    QByteArray servePackage(const QString &name, const QMap<QString, QByteArray> &files);
    bool serveFile(const QString &relativePath, const QByteArray &bytes) const;
    // The service's answer to the installed version's check.
    bool setAnswer(const QJsonObject &answer);
    // An offered upgrade to OfferedVersion of type, with the package at /pkg/<package>.
    QJsonObject offer(int type, const QByteArray &md5, const QString &package = QStringLiteral("full.7z"),
                      const QString &explain = {}) const;
    // The package served by default: readme.txt and data/new.txt.
    QByteArray serveStandardPackage();

    QByteArray programFile(const QString &relativePath) const;
    // The argument lists the stand-in named name recorded, one per start.
    QList<QStringList> starts(const QString &name = QStringLiteral("KX.exe")) const;
    QList<quint32> messages(const QString &name = QStringLiteral("KX.exe")) const;
    QString displayVersion() const;
    int checkRequests() const;
    int packageRequests(const QString &package = QStringLiteral("full.7z")) const;
    bool setFault(const QString &path, const LocalService::Fault &fault);

private:
    std::unique_ptr<TestSystemRoot> m_root;
    std::unique_ptr<LocalService> m_service;
};
