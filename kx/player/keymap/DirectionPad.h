#pragma once
#include "MarkerOverlay.h"

// The editor's overlay for the the game's direction pad, driven by W, S, A and D.
class DirectionPad : public MarkerOverlay {
    Q_OBJECT
public:
    explicit DirectionPad(QWidget *parent = nullptr);

signals:
    void sendDirectClose(bool close);

private slots:
    void closeBtn_clicked();
};
