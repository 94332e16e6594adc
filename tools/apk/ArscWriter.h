#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>

// The resource table of a sample package: one package 0x7f with a "drawable" type (the icon,
// one file per screen density) and a "string" type (the app name).
struct ArscContent {
    QString packageName;
    struct Icon {
        quint16 density = 0; // 0 = default, 160 mdpi, 320 xhdpi ...
        QString path;        // file inside the package, "res/drawable-xhdpi-v4/icon.png"
    };
    QVector<Icon> icons;
    QString appName;
    bool utf8Values = false; // the value pool in UTF-8, as newer build tools write it

    static constexpr quint32 iconId = 0x7f010000;
    static constexpr quint32 appNameId = 0x7f020000;
};

QByteArray writeArsc(const ArscContent &content);
