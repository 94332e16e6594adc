#pragma once
// What Android's packaging tool reports of a package with "aapt dump badging".
#include <QString>
#include <QStringList>
#include <QVector>

struct AaptBadging {
    bool read = false; // aapt ended well and named a package
    QString package;
    QString versionCode; // empty when aapt prints none
    QString versionName;
    QString activity; // the first launchable activity, empty when none
    QString output;

    // Runs aapt on every path, a few at a time; one result per path, in order.
    static QVector<AaptBadging> of(const QStringList &paths);
    static AaptBadging parse(const QString &output);
};
