/*
 * Builds the store's HTML pages from a list of games read once, when the endpoints are registered.
 * Each request copies the stored game, fills in its own host, and formats the copy into a page
 * through Store::answer(). The list never changes after construction, so worker threads share one
 * Store without a lock. Text from the catalogue is HTML-escaped at the point where it enters the
 * markup.
 */
#include "CatalogueGames.h"
#include "Service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVector>
#include <memory>

// The game store's pages: the home page "/" with every game of the catalogue, and a game's page
// "/detail/<id>". With "?client=1" (the hall) a game's download button is a link
//   morv://game_open#{"id":"<id>","package_name":...,"downurl":...,"md5":...}
// that the hall intercepts; a plain browser gets a hint instead.
//
// The games are those of the catalogue API (CatalogueGames). "{host}" becomes the host the request
// was sent to.

namespace {

// Holds the values as the catalogue gives them, so icon and downurl may still contain the host
// placeholder. fromCatalogue() fills the fields by position, so a change of order here must be
// repeated there.
struct StoreGame {
    QString id;
    QString name;
    QString icon;
    QString downurl;
    QString md5;
    QString packageName;
    QString versionName;
    QString versionCode;
    qint64 size = 0;
};

// Catalogue texts may be JSON strings or numbers.
QString text(const QJsonObject &object, const char *key) {
    // Numbers go through an integer because formatting a double directly would turn 123456789 into
    // "1.23457e+08". A missing key, or a value that is neither string nor number, gives an empty
    // string.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() ? QString::number(value.toVariant().toLongLong()) : value.toString();
}

StoreGame fromCatalogue(const QJsonObject &game) {
    return {text(game, "id"),
            text(game, "name"),
            text(game, "icon"),
            text(game, "downurl"),
            text(game, "md5"),
            text(game, "package_name"),
            text(game, "package_versionName"),
            text(game, "package_versionCode"),
            text(game, "size").toLongLong()};
}

QVector<StoreGame> loadGames(const QString &root) {
    QVector<StoreGame> games;
    for (const QJsonObject &game : CatalogueGames::load(root).games)
        games.append(fromCatalogue(game));
    return games;
}

// toHtmlEscaped() covers angle brackets, ampersands and double quotes but not the apostrophe,
// which is added here so the result also fits a single-quoted attribute.
QString escaped(const QString &value) {
    return value.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

QString sizeText(qint64 bytes) {
    if (bytes >= 1024 * 1024)
        return QString::number(double(bytes) / (1024 * 1024), 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / 1024, 'f', 1) + QStringLiteral(" KB");
}

class Store {
public:
    explicit Store(const QString &root) : m_games(loadGames(root)) {}

    void home(const httplib::Request &req, httplib::Response &res) const;
    void detail(const httplib::Request &req, httplib::Response &res) const;

private:
    StoreGame withHost(StoreGame game, const httplib::Request &req) const;
    static QString gameOpenLink(const StoreGame &game);
    static void answer(httplib::Response &res, const QString &title, const QString &body);

    QVector<StoreGame> m_games;
};

StoreGame Store::withHost(StoreGame game, const httplib::Request &req) const {
    const QString host = QString::fromStdString(req.get_header_value("Host"));
    for (QString *value : {&game.icon, &game.downurl})
        value->replace(QStringLiteral("{host}"), host);
    return game;
}

// Expects a game that has been through withHost(), or the link would carry the placeholder. The
// JSON follows the "#" without percent-encoding, so callers must pass the result through escaped()
// before its double quotes land in an href.
QString Store::gameOpenLink(const StoreGame &game) {
    const QJsonObject description{{QStringLiteral("id"), game.id},
                                  {QStringLiteral("package_name"), game.packageName},
                                  {QStringLiteral("package_versionName"), game.versionName},
                                  {QStringLiteral("package_versionCode"), game.versionCode},
                                  {QStringLiteral("name"), game.name},
                                  {QStringLiteral("downurl"), game.downurl},
                                  {QStringLiteral("icon"), game.icon},
                                  {QStringLiteral("md5"), game.md5}};
    return QStringLiteral("morv://game_open#") +
           QString::fromUtf8(QJsonDocument(description).toJson(QJsonDocument::Compact));
}

// Escapes the title itself but inserts body as ready markup, so callers pass a raw title and must
// escape the values inside body. The status is left alone, which lets detail() set 404 first.
void Store::answer(httplib::Response &res, const QString &title, const QString &body) {
    // Both values go into one arg() call, which replaces all markers in a single pass; chained
    // calls would also substitute a "%2" that occurs inside a title.
    const QString page =
        QStringLiteral(
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title><style>"
            "body{margin:0;background:#262B37;color:#B6C0DE;font-family:'Microsoft YaHei',sans-serif;}"
            "header{background:#1D212A;padding:14px 24px;font-size:20px;color:#FFFFFF;}"
            "header a{color:#FFFFFF;text-decoration:none;}"
            "main{padding:16px 24px;}h2{font-size:16px;color:#68728C;margin:8px 0 12px;}"
            ".grid{display:flex;flex-wrap:wrap;}"
            ".card{width:180px;margin:0 16px 16px 0;padding:12px;background:#303646;border-radius:6px;}"
            ".card a.open{display:block;text-decoration:none;}.card img{width:72px;height:72px;border-radius:12px;}"
            ".name{font-size:15px;color:#FFFFFF;margin:6px 0 2px;}"
            ".meta{font-size:12px;color:#68728C;margin-bottom:8px;}"
            "a.button{display:inline-block;padding:4px 14px;margin-right:6px;border-radius:4px;"
            "background:#3D4458;color:#A8B2CE;text-decoration:none;font-size:13px;}"
            "a.download{background:#0BA520;color:#FFFFFF;}"
            ".detail{display:flex;}.detail img{width:144px;height:144px;border-radius:24px;"
            "margin-right:24px;}"
            ".detail .name{font-size:24px;}.hint{color:#FFBA00;font-size:13px;}"
            "p.about{max-width:560px;line-height:1.6;}"
            "</style></head><body><header><a id=\"home\" href=\"/\">Kestrix游戏商店</a></header>"
            "<main>%2</main></body></html>")
            .arg(escaped(title), body);
    res.set_content(page.toStdString(), "text/html; charset=utf-8");
}

void Store::home(const httplib::Request &req, httplib::Response &res) const {
    QString cards;
    for (const StoreGame &stored : m_games) {
        const StoreGame game = withHost(stored, req);
        // The id appears in element ids as well as links, so each card's elements can be addressed
        // separately. The six values share one arg() call, so a "%2" in a game's name stays
        // literal.
        cards += QStringLiteral("<div class=\"card\"><a class=\"open\" id=\"open-%1\" href=\"/detail/%1?client=1\">"
                                "<img src=\"%2\" alt=\"\"><div class=\"name\">%3</div></a>"
                                "<div class=\"meta\">%4 · %5</div>"
                                "<a class=\"button\" href=\"/detail/%1?client=1\">详情</a>"
                                "<a class=\"button download\" id=\"get-%1\" href=\"%6\">下载</a></div>")
                     .arg(escaped(game.id), escaped(game.icon), escaped(game.name), escaped(game.versionName),
                          sizeText(game.size), escaped(gameOpenLink(game)));
    }
    answer(res, QStringLiteral("Kestrix游戏商店"),
           QStringLiteral("<h2>热门游戏</h2><div class=\"grid\">%1</div>").arg(cards));
}

void Store::detail(const httplib::Request &req, httplib::Response &res) const {
    // The capture group of the route holds the digits. Ids are compared as text, so "007" does not
    // find game "7", and the first game with a matching id is used.
    const QString id = QString::fromStdString(req.matches[1]);
    for (const StoreGame &stored : m_games) {
        if (stored.id != id)
            continue;
        const StoreGame game = withHost(stored, req);
        // An absent "client" parameter reads as an empty string and so gets the hint. Links from
        // the home page carry client=1 and lead to the download button.
        const QString action =
            req.get_param_value("client") == "1"
                ? QStringLiteral("<a class=\"button download\" id=\"download\" href=\"%1\">立即下载</a>")
                      .arg(escaped(gameOpenLink(game)))
                : QStringLiteral("<span class=\"hint\">请在Kestrix助手中下载</span>");
        // The action is finished markup whose link is already escaped, so it goes in unchanged;
        // escaping it again would show its tags as text.
        const QString body =
            QStringLiteral("<div class=\"detail\"><img src=\"%1\" alt=\"\"><div><div class=\"name\">%2</div>"
                           "<div class=\"meta\">版本 %3 · %4 · %5</div>%6 "
                           "<a class=\"button\" id=\"group\" href=\"/group\" target=\"_blank\">玩家群</a></div></div>"
                           "<h2>游戏介绍</h2><p class=\"about\">《%2》是一款精心打造的手机游戏，"
                           "在Kestrix助手中用键盘和鼠标畅玩，画面更大，操作更顺手。</p>")
                .arg(escaped(game.icon), escaped(game.name), escaped(game.versionName), sizeText(game.size),
                     escaped(game.packageName), action);
        answer(res, game.name, body);
        return;
    }
    // Reached only when no stored game has the id, as the loop returns after answering.
    res.status = 404;
    answer(res, QStringLiteral("找不到游戏"), QStringLiteral("<h2>找不到这款游戏</h2>"));
}

} // namespace

void registerStoreEndpoints(Service &service) {
    // Both handlers hold the shared pointer, which keeps the Store alive as long as either is
    // registered. Later catalogue changes do not show until the endpoints are registered again.
    auto store = std::make_shared<Store>(service.options().root);
    service.server().Get("/", [store](const httplib::Request &req, httplib::Response &res) { store->home(req, res); });
    // Only digits match, so "/detail/abc" falls through to other routes. Registration must come
    // before Service::listen(), whose catch-all route would otherwise take these paths.
    service.server().Get(R"(/detail/(\d+))",
                         [store](const httplib::Request &req, httplib::Response &res) { store->detail(req, res); });
}
