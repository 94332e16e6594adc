#pragma once
#include <QImage>
#include <QMap>
#include <QString>
#include <functional>

// The art of the player window, its bars and the key-mapping editor, by path under ":/res/res/".
QMap<QString, std::function<QImage()>> playerArt();
