#pragma once
#include <QColor>
#include <QImage>
#include <QString>

// Draws a game's launcher icon: a rounded tile in the game's colour with a light emblem and the
// first character of its name. Needs a QGuiApplication (fonts).
struct IconStyle {
    QColor color;
    QString glyph;
    int emblem = 0; // 0 star, 1 ring, 2 diamond, 3 wave, 4 shield, 5 bolt
};

QImage paintIcon(const IconStyle &style, int size);
