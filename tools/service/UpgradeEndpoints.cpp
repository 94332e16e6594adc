#include "FileServing.h"
#include "Service.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVersionNumber>
#include <fstream>
#include <memory>

// The upgrade service. Its answers come from <root>/upgrade/answers.json:
//   { "<appid>": { "<version>": <answer>, "*": <answer for any other version> }, ... }
// An answer is sent as compact JSON; {"$raw": "<text>"} sends the text as it is. "{host}" in an
// answer becomes the host the request was sent to, so package urls can point back here.
// Without a table, an entry for the appid, or one for the version or "*", the installed version
// is the newest ({"code":-101}), unless the service was started to offer an update: then the
// packages described by <root>/updates/*.json (appid, version, path, md5), which the build
// makes, are offered as forced upgrades to the older versions of their appid, as the maker's
// service answers by the version the client sends: a client that has installed the package
// reports its version and is offered nothing more.

namespace {

void answerJson(httplib::Response &res, int status, const QJsonObject &body) {
    res.status = status;
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

void answerError(httplib::Response &res, int status, int code, const QString &message) {
    answerJson(res, status, {{QStringLiteral("code"), code}, {QStringLiteral("msg"), message}});
}

bool signIsValid(const Service &service, const std::string &appid, const std::string &version, const std::string &sign,
                 QString *problem) {
    const QByteArray salt = service.deploymentValue(QStringLiteral("UpgradeSignSalt")).toUtf8();
    if (salt.isEmpty()) {
        *problem = QStringLiteral("the service has no UpgradeSignSalt");
        return false;
    }
    const QByteArray expected =
        QCryptographicHash::hash(QByteArray::fromStdString(appid + version) + salt, QCryptographicHash::Md5).toHex();
    if (expected != QByteArray::fromStdString(sign)) {
        *problem = QStringLiteral("sign error");
        return false;
    }
    return true;
}

// The built-in offer for appid at version, or undefined when none applies.
QJsonValue builtInOffer(const QString &root, const QString &appid, const QString &version) {
    const QDir updates(QDir(root).filePath(QStringLiteral("updates")));
    for (const QString &name : updates.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(updates.filePath(name));
        const QJsonObject manifest =
            file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
        if (manifest.value(QStringLiteral("appid")).toString() != appid)
            continue;
        const QString offered = manifest.value(QStringLiteral("version")).toString();
        if (QVersionNumber::fromString(version) >= QVersionNumber::fromString(offered))
            return QJsonObject{{QStringLiteral("code"), -101}, {QStringLiteral("msg"), QStringLiteral("latest")}};
        return QJsonObject{{QStringLiteral("code"), 0},
                           {QStringLiteral("type"), 1},
                           {QStringLiteral("version"), offered},
                           {QStringLiteral("md5"), manifest.value(QStringLiteral("md5"))},
                           {QStringLiteral("explain"), QString()},
                           {QStringLiteral("url"),
                            QStringLiteral("http://{host}") + manifest.value(QStringLiteral("path")).toString()}};
    }
    return QJsonValue::Undefined;
}

void answerUpgradeInfo(const Service &service, const httplib::Request &req, httplib::Response &res) {
    if (!req.has_param("appid") || !req.has_param("version") || !req.has_param("sign")) {
        answerError(res, 400, -1, QStringLiteral("appid, version and sign are required"));
        return;
    }
    const std::string appid = req.get_param_value("appid");
    const std::string version = req.get_param_value("version");
    QString problem;
    if (!signIsValid(service, appid, version, req.get_param_value("sign"), &problem)) {
        answerError(res, 403, -100, problem);
        return;
    }
    const QString tablePath = QDir(service.options().root).filePath(QStringLiteral("upgrade/answers.json"));
    QFile table(tablePath);
    QJsonObject versions;
    if (table.exists()) {
        QJsonParseError parseError{};
        const QJsonDocument document =
            table.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(table.readAll(), &parseError) : QJsonDocument();
        if (!document.isObject()) {
            answerError(res, 500, -1,
                        QStringLiteral("bad answer table %1: %2").arg(tablePath, parseError.errorString()));
            return;
        }
        versions = document.object().value(QString::fromStdString(appid)).toObject();
    }
    QJsonValue answer = versions.value(QString::fromStdString(version));
    if (answer.isUndefined())
        answer = versions.value(QStringLiteral("*"));
    if (answer.isUndefined() && service.options().offerUpdate)
        answer = builtInOffer(service.options().root, QString::fromStdString(appid), QString::fromStdString(version));
    if (answer.isUndefined()) {
        answerError(res, 200, -101, QStringLiteral("latest"));
        return;
    }
    QByteArray body;
    if (answer.isObject() && answer.toObject().value(QStringLiteral("$raw")).isString())
        body = answer.toObject().value(QStringLiteral("$raw")).toString().toUtf8();
    else if (answer.isObject())
        body = QJsonDocument(answer.toObject()).toJson(QJsonDocument::Compact);
    else if (answer.isArray())
        body = QJsonDocument(answer.toArray()).toJson(QJsonDocument::Compact);
    else {
        answerError(res, 500, -1, QStringLiteral("an answer must be an object or an array"));
        return;
    }
    body.replace("{host}", QByteArray::fromStdString(req.get_header_value("Host")));
    res.set_content(body.toStdString(), "application/json");
}

// A file under root sent without Content-Length: the end of the body is the end of the connection.
void serveWithoutLength(const Service &service, const httplib::Request &req, httplib::Response &res) {
    const QString path = FileServing::resolve(service.options().root, "/" + req.matches[1].str());
    if (path.isEmpty()) {
        res.status = 404;
        res.set_content("Not Found\n", "text/plain");
        return;
    }
    auto file = std::make_shared<std::ifstream>(QFile::encodeName(path).toStdString(), std::ios::binary);
    res.set_content_provider("application/octet-stream", [file](size_t, httplib::DataSink &sink) {
        char buffer[65536];
        file->read(buffer, sizeof buffer);
        if (file->gcount() > 0)
            sink.write(buffer, size_t(file->gcount()));
        if (!*file)
            sink.done();
        return true;
    });
}

} // namespace

void registerUpgradeEndpoints(Service &service) {
    service.server().Get(
        "/version/ajaxGetUpgradeInfo",
        [&service](const httplib::Request &req, httplib::Response &res) { answerUpgradeInfo(service, req, res); });
    service.server().Get(R"(/version/nolength/(.+))", [&service](const httplib::Request &req, httplib::Response &res) {
        serveWithoutLength(service, req, res);
    });
}
