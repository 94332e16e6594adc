#pragma once
#include <QMap>
#include <QPoint>
#include <QString>
#include <QStringList>

// A game's key-map file as read back. Points are whole percent of the emulator's view, brought
// into it (0 to 100); a null point stands for a control that is absent. Keys are the texts before
// "=", unsimplified.
struct ParsedKeyMap {
    QPoint cross;
    QPoint fire;
    QPoint directionPad;
    QMap<int, QString> swipeKeys; // KeyDirection -> key
    QMap<int, QString> tiltKeys;  // KeyDirection -> key
    QMap<QString, QPoint> taps;   // key -> centre
    QStringList tapOrder;         // the keys of taps, in the file's order

    void clearKeyMaps() {
        taps.clear();
        tapOrder.clear();
        tiltKeys.clear();
        swipeKeys.clear();
    }
};
