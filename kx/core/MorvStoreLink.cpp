/*
 * Builds the store's addresses, compares origins, and turns a link's JSON text into a game record.
 * The record is checked as a whole after it is filled, so a caller gets either a record that
 * passed or null.
 */
#include "MorvStoreLink.h"

#include "ApkDbFile.h"
#include "MorvApkInfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

namespace MorvStoreLink {

QUrl homePage(const QString &serviceHost) {
    return QUrl(QStringLiteral("http://") + serviceHost);
}

QUrl gamePage(const QString &serviceHost, int serverId) {
    return QUrl(QStringLiteral("http://%1/detail/%2?client=1").arg(serviceHost).arg(serverId));
}

bool sameOrigin(const QUrl &a, const QUrl &b) {
    const auto port = [](const QUrl &url) {
        return url.port(url.scheme() == QLatin1String("https") ? 443 : url.scheme() == QLatin1String("http") ? 80 : -1);
    };
    // An empty URL matches nothing, not even another empty one, so an unknown source never passes
    // as the store.
    return a.isValid() && b.isValid() && !a.scheme().isEmpty() && !a.host().isEmpty() && a.scheme() == b.scheme() &&
           a.host() == b.host() && port(a) == port(b);
}

MorvApkInfo *gameFromFragment(const QString &fragment) {
    if (fragment.size() > kMaxFragmentLength)
        return nullptr;
    // Held by a smart pointer so that a refusal below frees it; release() hands it over only at
    // the end.
    auto game = std::make_unique<MorvApkInfo>();
    game->dlidapk = 0;
    game->dlidicon = 0;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(fragment.toUtf8(), &error);
    // Failed parsing does not return here: the package name stays unfilled and the check below
    // refuses the record.
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonObject object = document.object();
        // A number or any other non-string value reads as an empty text.
        const auto text = [&object](const char *key) { return object.value(QLatin1String(key)).toString(); };
        game->serverid = MorvApkInfo::decimalOrZero(text("id"));
        game->packagename = text("package_name");
        game->version = text("package_versionName");
        game->versioncode = MorvApkInfo::decimalOrZero(text("package_versionCode"));
        game->name = text("name");
        game->serverSource = text("downurl");
        game->icon = text("icon");
        game->md5 = text("md5");
    }
    // A value the game list could not read back never enters a record.
    if (!MorvApkInfo::isValidPackageName(game->packagename) || !ApkDbFile::fits(*game))
        return nullptr;
    return game.release();
}

} // namespace MorvStoreLink
