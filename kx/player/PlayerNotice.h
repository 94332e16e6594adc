#pragma once
#include <QLabel>

// A short notice over the game: a line of text at the top left of the emulator's view that
// takes no focus, needs no window manager and goes by itself after a few seconds.
class PlayerNotice : public QLabel {
    Q_OBJECT
public:
    // viewRect: the emulator's view on the screen.
    PlayerNotice(const QString &text, const QRect &viewRect, QWidget *parent);
};
