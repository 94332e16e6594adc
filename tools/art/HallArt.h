#pragma once
#include <QImage>
#include <QMap>
#include <QString>
#include <functional>

// The art of the main window and its dialogs, by path under ":/MorvLudora/Resources/".
QMap<QString, std::function<QImage()>> hallArt();
