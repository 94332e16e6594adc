#pragma once
#include <QPoint>
#include <QString>
#include <QVector>

// One mapped key of a game's key-map file <package>.cfg, as the emulator applies it.
struct KeyBinding {
    enum Kind { Tap, SwipeHold, Swipe, Tilt, AimCross, Fire };
    Kind kind = Tap;
    QString key;       // simplified key text ("W", "Space"); empty for the aim cross and fire
    QString direction; // "Up", "Down", "Left", "Right" for the pad, swipes and tilts
    QPoint position;   // whole percent of the view (0 to 100); (-1, -1) when the line has none
    int radius = 0;    // the pad's radius
};

struct KeyMap {
    bool shootingMode = false;
    QVector<KeyBinding> bindings;
};

// Reads the [Keys] section; lines it does not understand are skipped. A missing file is an
// empty map. Files larger than 1 MiB are not read.
namespace KeyMapReader {
KeyMap read(const QString &path);
KeyMap parse(const QByteArray &text);
} // namespace KeyMapReader
