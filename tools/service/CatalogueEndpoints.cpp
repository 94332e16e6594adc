/*
 * Serves the game list over HTTP from memory and merges the installer offers into a table on disk
 * at registration. A call to /api.php is dispatched on its c and m parameters; the game queries
 * check a signature before they look anything up, and the JSON reply gets the request's Host
 * filled in on its way out. The API and download routes share one object, whose game list stays
 * constant after construction, so requests read it without a lock. Only the download counts
 * change, under a mutex, and they start again from zero with each run.
 */
#include "CatalogueGames.h"
#include "Service.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cstdio>
#include <memory>
#include <mutex>

// The catalogue API (/api.php?c=...&m=...), the store's download counter (/index/ajaxDown) and
// the upgrade answers for the emulator and .NET installers.
//
// The games are those of CatalogueGames.
//
// The installers described by <root>/files/*.json (appid, version, path, md5) are offered by
// entries that are written into the upgrade service's table <root>/upgrade/answers.json at
// start; entries of that table that were not written here are left alone.

namespace {

// Marks a table entry as written here. Only the key's presence is tested; its value, the
// manifest's name, tells a reader where the entry came from.
const QString kGenerated = QStringLiteral("$generatedFrom");

// A missing file, malformed JSON and a top-level value that is not an object all come back as an
// empty object, so a caller that must tell these apart has to check for the file itself.
QJsonObject readJsonObject(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The placeholder is replaced in the serialised text rather than in the values, which reaches
// strings at every depth, such as the icon and downurl of a nested game. An empty host simply
// removes it.
void answer(httplib::Response &res, const QJsonObject &body, const std::string &host) {
    QByteArray text = QJsonDocument(body).toJson(QJsonDocument::Compact);
    text.replace("{host}", QByteArray::fromStdString(host));
    res.set_content(text.toStdString(), "application/json; charset=utf-8");
}

// The failure is told in the body alone; the HTTP status is not touched.
QJsonObject refusal(const QString &message) {
    return {{QStringLiteral("success"), false}, {QStringLiteral("msg"), message}};
}

QJsonObject success() {
    return {{QStringLiteral("success"), true}};
}

// An absent parameter reads as empty, the same as one sent without a value.
QByteArray param(const httplib::Request &req, const char *key) {
    return QByteArray::fromStdString(req.get_param_value(key));
}

// The id of a game object, whether the catalogue stores it as text or as a number.
int gameId(const QJsonObject &game) {
    // Text that is not a number gives 0, as does a missing id.
    const QJsonValue id = game.value(QStringLiteral("id"));
    return id.isDouble() ? id.toInt() : id.toString().toInt();
}

class Catalogue {
public:
    // The catalogue is read here once, so a changed catalogue file takes effect at the next start.
    // The service is kept by reference and must outlive this object.
    explicit Catalogue(const Service &service)
        : m_service(service), m_catalogue(CatalogueGames::load(service.options().root)) {}

    void handleApi(const httplib::Request &req, httplib::Response &res);
    void handleDownloadCount(const httplib::Request &req, httplib::Response &res);

private:
    bool signIsValid(const QByteArray &value, const QByteArray &sign) const;

    QJsonObject channelGameInfo(const httplib::Request &req) const;
    QJsonObject packageByIds(const httplib::Request &req) const;
    QJsonObject gameInfoByPackageName(const httplib::Request &req) const;

    const Service &m_service;
    const CatalogueGames m_catalogue;
    // Guards m_downloads, since the server runs handlers on several threads.
    std::mutex m_countMutex;
    QHash<int, int> m_downloads;
};

// The expected sign is the MD5 of the value's bytes followed directly by the key, in lowercase
// hex; an uppercase sign does not match. Without a configured key every signed call is refused.
bool Catalogue::signIsValid(const QByteArray &value, const QByteArray &sign) const {
    const QByteArray key = m_service.deploymentValue(QStringLiteral("CatalogueSignKey")).toUtf8();
    return !key.isEmpty() && QCryptographicHash::hash(value + key, QCryptographicHash::Md5).toHex() == sign;
}

void Catalogue::handleApi(const httplib::Request &req, httplib::Response &res) {
    const std::string c = req.get_param_value("c");
    const std::string m = req.get_param_value("m");
    QJsonObject body;
    if (c == "channel" && m == "getChannelGameInfo")
        body = channelGameInfo(req);
    else if (c == "android" && m == "getPackageByIds")
        body = packageByIds(req);
    else if (c == "android" && m == "getGameInfoByPackageName")
        body = gameInfoByPackageName(req);
    else if (c == "android" && m == "getMnqInfo")
        body = QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), m_catalogue.mnq}};
    else
        body = refusal(QStringLiteral("unknown method"));
    answer(res, body, req.get_header_value("Host"));
}

QJsonObject Catalogue::channelGameInfo(const httplib::Request &req) const {
    const QByteArray key = param(req, "key");
    // Here "key" is the channel being asked for and the signature comes in "sign"; the two android
    // lookups carry their signature in "key" instead.
    if (!signIsValid(key, param(req, "sign")))
        return refusal(QStringLiteral("sign error"));
    // The default must be -1 because 0 is the index of the first game.
    const int index = m_catalogue.byChannel.value(QString::fromUtf8(key), -1);
    if (index < 0)
        return refusal(QStringLiteral("unknown channel"));
    QJsonObject body = success();
    body.insert(QStringLiteral("key"), QString::fromUtf8(key));
    body.insert(QStringLiteral("data"), m_catalogue.games.at(index));
    return body;
}

// Takes ids as bracketed text, for example [3,1], and returns the games found in an object keyed
// by id. The signature covers the text as sent, brackets included.
QJsonObject Catalogue::packageByIds(const httplib::Request &req) const {
    const QByteArray ids = param(req, "ids");
    if (!signIsValid(ids, param(req, "key")))
        return refusal(QStringLiteral("sign error"));
    if (!ids.startsWith('[') || !ids.endsWith(']'))
        return refusal(QStringLiteral("ids must be a list"));
    QJsonObject data;
    const QByteArray list = ids.mid(1, ids.size() - 2);
    for (const QByteArray &item : list.split(',')) {
        // Splitting the empty inside of "[]" still yields one empty item, so this ends the loop
        // and the reply is a success with no games. In "[1,]" the list itself is not empty, so the
        // empty item goes on to fail as a bad id.
        if (item.isEmpty() && list.isEmpty())
            break;
        bool ok = false;
        const int id = item.toInt(&ok);
        if (!ok)
            return refusal(QStringLiteral("bad id ") + QString::fromUtf8(item));
        // An id that no game has is left out of the reply without an error. Should two games share
        // an id, the later one replaces the earlier under the same key.
        for (const QJsonObject &game : m_catalogue.games) {
            if (gameId(game) == id)
                data.insert(QString::number(id), game);
        }
    }
    QJsonObject body = success();
    body.insert(QStringLiteral("data"), data);
    return body;
}

// Sends a short extract of the first game with this package name. An unknown name is still a
// success, with an empty data object, so clients have to look at data rather than at success.
QJsonObject Catalogue::gameInfoByPackageName(const httplib::Request &req) const {
    const QByteArray name = param(req, "packagename");
    if (!signIsValid(name, param(req, "key")))
        return refusal(QStringLiteral("sign error"));
    QJsonObject data;
    for (const QJsonObject &game : m_catalogue.games) {
        if (game.value(QStringLiteral("package_name")).toString().toUtf8() == name) {
            data = {{QStringLiteral("id"), game.value(QStringLiteral("id"))},
                    {QStringLiteral("name"), game.value(QStringLiteral("name"))},
                    {QStringLiteral("icon"), game.value(QStringLiteral("icon"))},
                    {QStringLiteral("read"), game.value(QStringLiteral("read"))}};
            break;
        }
    }
    QJsonObject body = success();
    body.insert(QStringLiteral("package_name"), QString::fromUtf8(name));
    body.insert(QStringLiteral("data"), data);
    return body;
}

void Catalogue::handleDownloadCount(const httplib::Request &req, httplib::Response &res) {
    bool ok = false;
    const int id = param(req, "id").toInt(&ok);
    bool known = false;
    // The ok test keeps text that failed to parse, which toInt turns into 0, from matching a game
    // whose id also reads as 0.
    for (const QJsonObject &game : m_catalogue.games)
        known = known || (ok && gameId(game) == id);
    // Unknown ids are turned away before counting, so the table of counts can't outgrow the
    // catalogue.
    if (!known) {
        answer(res, refusal(QStringLiteral("unknown game")), {});
        return;
    }
    int count = 0;
    {
        // The lock covers just the increment; the new value is copied out so that the reply is
        // built without holding it. A first download creates the entry at 0 and reports 1.
        const std::lock_guard<std::mutex> lock(m_countMutex);
        count = ++m_downloads[id];
    }
    QJsonObject body = success();
    body.insert(QStringLiteral("count"), count);
    answer(res, body, {});
}

// Upgrade answers for one installer manifest: the installed newest version is told it is the
// latest; any other version is offered the installer.
QJsonObject upgradeAnswers(const QJsonObject &manifest, const QString &manifestName) {
    const QString version = manifest.value(QStringLiteral("version")).toString();
    QJsonObject offer = success();
    offer.insert(QStringLiteral("url"),
                 QStringLiteral("http://{host}") + manifest.value(QStringLiteral("path")).toString());
    offer.insert(QStringLiteral("md5"), manifest.value(QStringLiteral("md5")));
    offer.insert(QStringLiteral("version"), version);
    offer.insert(QStringLiteral("content"),
                 QJsonObject{{QStringLiteral("restore"), QJsonArray{QStringLiteral("修复部分游戏启动黑屏的问题"),
                                                                    QStringLiteral("修复按键映射偶尔失效的问题")}},
                             {QStringLiteral("added"), QJsonArray{QStringLiteral("新增画面分辨率设置")}}});
    // A manifest of version "2.5" gives a "2.5" key with the latest answer and a "*" key with the
    // offer. The offer's url keeps {host} in the table, as the host is known only once a request
    // arrives.
    return {{kGenerated, manifestName},
            {version, QJsonObject{{QStringLiteral("code"), -101}, {QStringLiteral("msg"), QStringLiteral("latest")}}},
            {QStringLiteral("*"), offer}};
}

// Manifests lacking an appid or a version are skipped. They are read in name order, so when two
// name the same appid the later file wins.
void writeInstallerAnswers(const QString &root) {
    const QDir files(QDir(root).filePath(QStringLiteral("files")));
    QJsonObject generated;
    for (const QString &name : files.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        const QJsonObject manifest = readJsonObject(files.filePath(name));
        const QString appid = manifest.value(QStringLiteral("appid")).toString();
        if (!appid.isEmpty() && !manifest.value(QStringLiteral("version")).toString().isEmpty())
            generated.insert(appid, upgradeAnswers(manifest, QStringLiteral("files/") + name));
    }
    if (generated.isEmpty())
        return;
    const QString tablePath = QDir(root).filePath(QStringLiteral("upgrade/answers.json"));
    QJsonObject table = readJsonObject(tablePath);
    // Writing now would replace a table that failed to parse, perhaps through a slip in a hand
    // edit, with one holding only the generated entries.
    if (QFile::exists(tablePath) && table.isEmpty()) {
        std::fprintf(stderr, "kx-service: %s is not a JSON object; installer answers not added\n",
                     qPrintable(tablePath));
        return;
    }
    for (auto it = generated.constBegin(); it != generated.constEnd(); ++it) {
        // An entry is replaced when it is absent, empty or carries the marker from an earlier
        // start; an entry without the marker stays even if a manifest has the same appid.
        const QJsonObject present = table.value(it.key()).toObject();
        if (present.isEmpty() || present.contains(kGenerated))
            table.insert(it.key(), it.value());
    }
    // The new text reaches the real path only at commit, so a failed write leaves the previous
    // table whole. The folder is made first because opening does not create it. A failure is
    // reported and the service still starts.
    QSaveFile file(tablePath);
    const QByteArray text = QJsonDocument(table).toJson();
    if (!QDir().mkpath(QFileInfo(tablePath).absolutePath()) || !file.open(QIODevice::WriteOnly) ||
        file.write(text) != text.size() || !file.commit())
        std::fprintf(stderr, "kx-service: cannot write %s: %s\n", qPrintable(tablePath),
                     qPrintable(file.errorString()));
}

} // namespace

void registerCatalogueEndpoints(Service &service) {
    writeInstallerAnswers(service.options().root);
    // Both handlers hold a copy of this pointer, which keeps the catalogue alive for as long as
    // the server keeps its routes.
    auto catalogue = std::make_shared<Catalogue>(service);
    service.server().Get("/api.php", [catalogue](const httplib::Request &req, httplib::Response &res) {
        catalogue->handleApi(req, res);
    });
    service.server().Get("/index/ajaxDown", [catalogue](const httplib::Request &req, httplib::Response &res) {
        catalogue->handleDownloadCount(req, res);
    });
    // The built-in group link of the catalogue points to this page.
    service.server().Get("/group", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Kestrix助手玩家群</title></head>"
                        "<body><h1>Kestrix助手玩家群</h1><p>群号 612345678</p></body></html>",
                        "text/html; charset=utf-8");
    });
}
