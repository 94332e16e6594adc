/*
 * Builds the in-memory game list either from a catalogue file or, failing that, from the sample
 * package list, and fills in a default group link if none was given. Games are only appended or
 * replaced in place, never removed, which keeps the positions stored in byChannel valid.
 */
#include "CatalogueGames.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// On failure the document is null, and its array() and object() are then empty, so callers need no
// separate error path.
QJsonDocument readJson(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()) : QJsonDocument();
}

void addSamples(CatalogueGames &catalogue, const QString &root) {
    QHash<QString, int> byPackage;
    const QString apksUrl = QStringLiteral("http://{host}/apks/");
    for (const QJsonValue &value : readJson(QDir(root).filePath(QStringLiteral("apks/apks.json"))).array()) {
        const QJsonObject apk = value.toObject();
        const QString package = apk.value(QStringLiteral("package")).toString();
        const int versionCode = apk.value(QStringLiteral("versionCode")).toInt();
        if (package.isEmpty())
            continue;
        int index = byPackage.value(package, -1);
        // An equal version code keeps the entry already there. For codes 5, 7, 7 of one package,
        // the second replaces the first and the third is skipped.
        if (index >= 0 &&
            catalogue.games.at(index).value(QStringLiteral("package_versionCode")).toString().toInt() >= versionCode)
            continue;
        if (index < 0) {
            // The position is taken before the append and fixes both numbers: the first package
            // has index 0, id "1" and channel "1001".
            index = catalogue.games.size();
            byPackage.insert(package, index);
            catalogue.byChannel.insert(QString::number(1001 + index), index);
            catalogue.games.append(QJsonObject());
        }
        // A newer version overwrites the whole object at the same index, so the package keeps its
        // id and channel.
        catalogue.games[index] = {
            {QStringLiteral("id"), QString::number(index + 1)},
            {QStringLiteral("name"), apk.value(QStringLiteral("label"))},
            {QStringLiteral("icon"), apksUrl + apk.value(QStringLiteral("icon")).toString()},
            {QStringLiteral("downurl"), apksUrl + apk.value(QStringLiteral("file")).toString()},
            {QStringLiteral("md5"), apk.value(QStringLiteral("md5"))},
            {QStringLiteral("package_name"), package},
            {QStringLiteral("package_versionCode"), QString::number(versionCode)},
            {QStringLiteral("package_versionName"), apk.value(QStringLiteral("versionName"))},
            {QStringLiteral("size"), apk.value(QStringLiteral("size"))},
            {QStringLiteral("read"), false},
        };
    }
}

} // namespace

CatalogueGames CatalogueGames::load(const QString &root) {
    CatalogueGames catalogue;
    const QJsonObject file = readJson(QDir(root).filePath(QStringLiteral("catalogue.json"))).object();
    // A file that is unreadable, malformed or an empty object also leads to the samples, not just
    // a missing one.
    if (file.isEmpty()) {
        addSamples(catalogue, root);
    } else {
        for (const QJsonValue &value : file.value(QStringLiteral("games")).toArray()) {
            QJsonObject game = value.toObject();
            // The channel is taken out of the object so that it is not sent to clients with the
            // game.
            const QString channel = game.take(QStringLiteral("channel")).toString();
            // Must come before the append, while the size still equals the index this game will
            // get. A channel used twice leads to the later game.
            if (!channel.isEmpty())
                catalogue.byChannel.insert(channel, catalogue.games.size());
            catalogue.games.append(game);
        }
        catalogue.mnq = file.value(QStringLiteral("mnq")).toObject();
    }
    if (catalogue.mnq.isEmpty())
        catalogue.mnq = {{QStringLiteral("QQqunurl"), QStringLiteral("http://{host}/group")},
                         {QStringLiteral("QQqun"), QStringLiteral("612345678")}};
    return catalogue;
}
