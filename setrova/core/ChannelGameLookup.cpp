/*
 * Finds a channel's game with two HTTP requests, one for a JSON reply and one for the icon it
 * names. The free functions build the signed query, read the reply and turn the icon address into
 * a file name and a request; run() chains them and ends at the first failure. Results are handed
 * on as they arrive, so run() can return 1 after the name was already delivered. One request
 * object serves both transfers and carries its settings from the first to the second.
 */
#include "ChannelGameLookup.h"

#include <win/ReplacingSaveFile.h>

#include <win/DeploymentSettings.h>
#include <win/HttpGet.h>
#include <win/Shell.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace {

// A reply or icon larger than this is not what the service sends.
constexpr qint64 kMaxReplyBytes = 1 << 20;
constexpr qint64 kMaxIconBytes = 8 << 20;

} // namespace

namespace ChannelGameLookupText {

QString requestPath(const QByteArray &channelId, const QByteArray &signKey) {
    const QByteArray sign = QCryptographicHash::hash(channelId + signKey, QCryptographicHash::Md5).toHex();
    // Alphanumeric ids go out unchanged; &, #, =, +, %, blanks and bytes outside ASCII escaped.
    const QByteArray key = channelId.toPercentEncoding("!$'()*,/:;?@[]");
    // Both texts go in with a single arg() call. With chained calls, an escape in the key such as
    // the "%20" of "a b" could be taken for a place marker.
    return QStringLiteral("/api.php?c=channel&m=getChannelGameInfo&key=%1&sign=%2")
        .arg(QString::fromLatin1(key), QString::fromLatin1(sign));
}

std::optional<ChannelGame> parseReply(const QByteArray &body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject reply = document.object();
    const QJsonValue success = reply.value(QLatin1String("success"));
    if (!success.isBool() || !success.toBool())
        return std::nullopt;
    // A missing or mistyped "data" becomes an empty object, so the result is a game with empty
    // texts, not nullopt. run() then passes on an empty name and stops at the icon address.
    const QJsonObject data = reply.value(QLatin1String("data")).toObject();
    return ChannelGame{data.value(QLatin1String("name")).toString(), data.value(QLatin1String("icon")).toString()};
}

QString iconFilePath(const QString &folder, const QString &iconUrl) {
    // The extension is the last path segment's: neither the host (an IP address) nor the query counts.
    const QString segment = QUrl(iconUrl).path().section(QLatin1Char('/'), -1);
    // "/x/logo.png?v=2" gives ".png" and the file kx_icon.png; a segment without a dot gives plain
    // kx_icon.
    const int dot = segment.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : segment.mid(dot);
    static const QRegularExpression plain(QStringLiteral("^(\\.[A-Za-z0-9]{1,8})?$"));
    if (!plain.match(extension).hasMatch())
        return {};
    return folder + QStringLiteral("/kx_icon") + extension;
}

bool iconRequest(const QString &iconUrl, win::HttpRequest *request) {
    const QUrl url(iconUrl);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return false;
    request->https = scheme == QLatin1String("https");
    const int port = url.port();
    // port() is -1 when the address names none; only an explicit port is appended to the host.
    request->host = port < 0 ? url.host() : QStringLiteral("%1:%2").arg(url.host()).arg(port);
    request->pathAndQuery = QString::fromLatin1(url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
    if (request->pathAndQuery.isEmpty())
        request->pathAndQuery = QStringLiteral("/");
    return true;
}

} // namespace ChannelGameLookupText

ChannelGameLookup::ChannelGameLookup(QByteArray channelId, Receiver receiver)
    : m_channelId(std::move(channelId)), m_receiver(std::move(receiver)) {}

const char *ChannelGameLookup::userAgent() {
    return "Mozilla/5.0 (Windows NT x.y; Win64; x64; rv:10.0) Gecko/20100101 Firefox/10.0";
}

int ChannelGameLookup::run() {
    using namespace ChannelGameLookupText;
    if (m_channelId.isEmpty())
        return 0;
    win::HttpRequest request;
    request.host = win::DeploymentSettings::value(QStringLiteral("ServiceHost"));
    request.pathAndQuery =
        requestPath(m_channelId, win::DeploymentSettings::value(QStringLiteral("CatalogueSignKey")).toLatin1());
    request.userAgent = QString::fromLatin1(userAgent());
    request.timeoutMs = m_timeLimitMs;
    request.maxBodyBytes = kMaxReplyBytes;
    request.followRedirects = false;
    request.cancel = &m_cancel;
    const win::HttpResponse reply = win::HttpGet::get(request);
    if (!reply.transportOk)
        return 1;
    // The reply's content decides here, not ok() as for the icon below, whose bytes are not
    // examined.
    const std::optional<ChannelGame> game = parseReply(reply.body);
    if (!game)
        return 1;
    // Delivered before the icon is tried, so the name stands even when the icon fails.
    if (m_receiver.nameFound)
        m_receiver.nameFound(game->name.toUtf8());

    // The icon: a plain GET of its address, with the same agent, once its file has a name.
    const QString path = iconFilePath(win::shellFolder(win::ShellFolder::Temp), game->iconUrl);
    // iconRequest replaces https, host and path; agent, time limit, redirect setting and cancel
    // flag remain from the first request.
    if (path.isEmpty() || !iconRequest(game->iconUrl, &request))
        return 1;
    request.maxBodyBytes = kMaxIconBytes;
    const win::HttpResponse icon = win::HttpGet::get(request);
    if (!icon.ok())
        return 1;
    win::ReplacingSaveFile file(path);
    // The receiver learns the path only after commit() has succeeded.
    if (!file.open() || !file.write(icon.body) || !file.commit())
        return 1;
    if (m_receiver.iconSaved)
        m_receiver.iconSaved(path);
    return 0;
}
