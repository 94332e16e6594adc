#pragma once
#include "EditionState.h"
#include "KeyMapReader.h"

#include <QHash>
#include <QPixmap>
#include <QString>

// Everything the front end's screen shows at one moment.
struct ScreenModel {
    EditionStateData state;
    QHash<QString, QPixmap> icons; // by package
    KeyMap keyMap;                 // of the app in front
    bool showKeyMap = true;
    bool keyMapHidden = false; // while the host edits the map over the screen
    QString toast;             // short notice near the bottom, empty when none
    QString pressedKey;        // the key being held, empty when none
    bool focused = false;
    QPoint shakeOffset;
};
