#pragma once
#include <QByteArray>
#include <QString>

// The upgrade service's JSON answer. Every field is optional: a missing or null number
// reads as 0 (a boolean as 0 or 1), a missing or null text as empty.
struct UpgradeCheckAnswer {
    int code = 0; // 0: an upgrade is described; -101: already the newest; else failed
    int type = 0; // 1 forced, 3 notice, else optional
    QByteArray version;
    QByteArray md5;
    QByteArray explain;
    QByteArray url;

    // False, with a reason, for text that is not one JSON object, or a field of another type
    // (a number as text, a text as number, an array, a number out of the 32-bit range).
    static bool parse(const QByteArray &body, UpgradeCheckAnswer *answer, QString *error = nullptr);
    // "code" and "type" alone, as the background check reads them; the texts are not looked at
    // and stay empty, whatever their type.
    static bool parseOutcome(const QByteArray &body, UpgradeCheckAnswer *answer, QString *error = nullptr);
};
