#pragma once
#include "ApkDbFile.h"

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

// The longest description a store link's fragment may be: a game's eight texts at the longest the
// game list holds, every character written as a \uXXXX escape, and room for the keys. A longer
// one is refused before it is parsed or logged.
constexpr int kMaxFragmentLength = 8 * 6 * ApkDbFile::kMaxTextLength + 4096;

// The game that the JSON object in the fragment of a morv://game_open link describes: every
// key is read as a JSON string (anything else reads as empty; the two numbers as 0 unless the
// string is decimal). Null when the fragment is longer than kMaxFragmentLength or not a JSON
// object, its package name is not a valid one or a value is longer than the game list holds.
// The caller owns the record.
MorvApkInfo *gameFromFragment(const QString &fragment);
} // namespace MorvStoreLink
