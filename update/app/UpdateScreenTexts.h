#pragma once
#include "UpdateState.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QVector>

// The texts that tell each state on the screen, in the font face "微软雅黑", left and top
// aligned in their rectangles, one line each.
namespace UpdateScreenTexts {
struct Text {
    QString text;
    QRect rect;
    int height = 0; // character cell height in pixels
    int width = 0;  // average character width in pixels
    int weight = 400;
    QColor colour;
};

// progress: the progress bar's position, 0 to 100.
QVector<Text> forState(UpdateState state, int progress);
// The font that gives the text its cell height and average character width.
QFont font(const Text &text);
} // namespace UpdateScreenTexts
