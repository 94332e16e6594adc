#pragma once
#include <QMap>
#include <QPoint>
#include <QString>

// A game's key-map file as read back. Points are whole percent of the emulator's view; a null
// point stands for a control that is absent. Keys are the texts before "=", unsimplified.
struct ParsedKeyMap {
    QPoint cross;
    QPoint fire;
    QPoint directionPad;
    QMap<int, QString> swipeKeys; // KeyDirection -> key
    QMap<int, QString> tiltKeys;  // KeyDirection -> key
    QMap<QString, QPoint> taps;   // key -> centre

    void clearKeyMaps() {
        taps.clear();
        tiltKeys.clear();
        swipeKeys.clear();
    }
};
