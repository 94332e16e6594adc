#pragma once
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVector>

// The games that the catalogue API and the store pages both serve, as the API sends them.
//
// From <root>/catalogue.json when it exists:
//   { "games": [ <game as the API sends it, plus "channel": "<channel key>"> ... ],
//     "mnq": { "QQqunurl": "...", "QQqun": "..." } }
// otherwise built from the sample packages in <root>/apks/apks.json: the newest version of each
// package, ids 1, 2, ... in the order the packages first appear, channel key 1000 + id.
// "{host}" stands for the host a request was sent to; the endpoints replace it.
struct CatalogueGames {
    QVector<QJsonObject> games;
    QHash<QString, int> byChannel; // channel key -> index into games
    QJsonObject mnq;               // the hall's group link; a sample one when none is given

    static CatalogueGames load(const QString &root);
};
