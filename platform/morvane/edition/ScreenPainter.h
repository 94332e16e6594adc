#pragma once
#include "ScreenModel.h"

class QPainter;
class QRect;

// Paints the emulated Android screen: the home screen with the installed games, or the game in
// front with its key map laid over it.
namespace ScreenPainter {
void paint(QPainter &painter, const QRect &rect, const ScreenModel &model);
}
