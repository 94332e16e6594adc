#pragma once
#include <QString>
#include <QUrl>

class MorvApkInfo;

// The store's addresses on the service host and the game a store link hands over.
namespace MorvStoreLink {
// "http://<host>" with no path: the store's home page.
QUrl homePage(const QString &serviceHost);
// "http://<host>/detail/<id>?client=1": a game's page.
QUrl gamePage(const QString &serviceHost, int serverId);

// Scheme, host and port (the scheme's default when none is given) of both are the same.
bool sameOrigin(const QUrl &a, const QUrl &b);

// The game that the JSON object in the fragment of a morv://game_open link describes: every
// key is read as a JSON string (anything else reads as empty; the two numbers as 0 unless the
// string is decimal). Null when the fragment is not a JSON object, its package name is not a
// valid one or a value is longer than the game list holds. The caller owns the record.
MorvApkInfo *gameFromFragment(const QString &fragment);
} // namespace MorvStoreLink
