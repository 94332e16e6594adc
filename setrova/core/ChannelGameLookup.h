#pragma once
#include <win/HttpGet.h>

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

// The game of the installer's distribution channel, as the catalogue service names it.
struct ChannelGame {
    QString name;    // display name
    QString iconUrl; // address of its icon
};

namespace ChannelGameLookupText {
// "/api.php?c=channel&m=getChannelGameInfo&key=<id>&sign=<md5(id + signKey)>"; the sign is
// taken over the raw id, which goes out percent-encoded where it would break the query.
QString requestPath(const QByteArray &channelId, const QByteArray &signKey);
// The reply's game when "success" is the JSON boolean true; missing texts read as empty.
std::optional<ChannelGame> parseReply(const QByteArray &body);
// Where the icon goes: <folder>/kx_icon followed by the extension of the address's last path
// segment (from its last "."). Empty when that extension is not a plain one (letters and
// digits, at most 8), so a name from outside never makes a path of its own.
QString iconFilePath(const QString &folder, const QString &iconUrl);
// The icon's download for an http or https address (scheme, host, port, path and query);
// false for any other address.
bool iconRequest(const QString &iconUrl, win::HttpRequest *request);
} // namespace ChannelGameLookupText

// Asks the catalogue service for the game of a channel, fetches its icon into the temporary
// folder and hands both on: first the name (nameFound, UTF-8), then the icon file (iconSaved,
// which may wait for the window). Runs on its own thread; every failure ends it silently.
class ChannelGameLookup {
public:
    struct Receiver {
        std::function<void(const QByteArray &utf8Name)> nameFound;
        std::function<void(const QString &iconPath)> iconSaved;
    };

    ChannelGameLookup(QByteArray channelId, Receiver receiver);
    // 0 when the icon was delivered or there is no channel id, 1 when a step failed.
    int run();
    // From any thread: ends a transfer in progress; run() then returns 1 soon.
    void cancel() { m_cancel = true; }
    // Each of the two requests fails when it has not ended by then (30 s unless set).
    void setTimeLimit(int ms) { m_timeLimitMs = ms; }

    static const char *userAgent();

private:
    QByteArray m_channelId;
    Receiver m_receiver;
    std::atomic<bool> m_cancel{false};
    int m_timeLimitMs = 30000;
};
