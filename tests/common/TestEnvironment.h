#pragma once
// Test support shared by every area: a private system root per test and the local service.
#include "BoundProcess.h"

#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

// A fresh system root for one test: sets KX_SYSTEM_ROOT, and KX_DEPLOYMENT_INI to a copy of
// config/deployment.ini in which every host value "127.0.0.1:18080" becomes serviceHost.
class TestSystemRoot {
public:
    explicit TestSystemRoot(const QString &serviceHost = QStringLiteral("127.0.0.1:18080"));
    QString path() const { return m_dir.path(); }
    QString deploymentIni() const;
    // Rewrites the deployment file for another host (e.g. once the service has its port).
    void setServiceHost(const QString &serviceHost);
    // Overrides or adds one deployment key.
    void setDeploymentValue(const QString &key, const QString &value);

private:
    void writeDeployment() const;

    QTemporaryDir m_dir;
    QString m_serviceHost;
    QMap<QString, QString> m_overrides;
};

// build/bin/kx-service on a free loopback port, with its own request log; stopped on destruction.
class LocalService {
public:
    // root: folder of served files (default: a temporary folder); deploymentIni: keys to check
    // signatures with (default: KX_DEPLOYMENT_INI of the environment); options: further
    // command-line options of the service.
    explicit LocalService(const QString &root = {}, const QString &deploymentIni = {}, const QStringList &options = {});
    ~LocalService();

    bool start(); // waits until the port is known
    int port() const { return m_port; }
    QString host() const; // "127.0.0.1:<port>"
    QString filesRoot() const { return m_root; }

    // Every logged request so far (method, path, query (raw), headers{name: value}), oldest first.
    QVector<QJsonObject> requests() const;
    QVector<QJsonObject> requestsTo(const QString &path) const;
    void clearLog();

    // Fault for the next `count` requests to path (count 0 = until cleared):
    // status (answer with it), truncateAfter (bytes of body, then close), delayMs, drop (close at once),
    // stallAfter (bytes of body, then nothing more on a connection held open until the client closes it).
    // padTo (a body made that big), chunked and gzip.
    struct Fault {
        int status = 0;
        qint64 truncateAfter = -1;
        int delayMs = 0;
        bool drop = false;
        int count = 0;
        qint64 stallAfter = -1;
        qint64 padTo = -1;    // the answer, then blanks up to this many bytes
        bool chunked = false; // the padded answer without Content-Length
        bool gzip = false;    // the padded answer gzip-encoded: a small stream that inflates to padTo bytes
    };
    bool setFault(const QString &path, const Fault &fault);
    bool clearFaults();

private:
    QTemporaryDir m_tmp;
    QString m_root;
    QString m_logPath;
    QString m_deploymentIni;
    QStringList m_options;
    BoundProcess m_process; // ends with the test however the test ends
    int m_port = 0;
};
