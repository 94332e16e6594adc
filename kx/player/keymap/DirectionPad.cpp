/*
 * Closes the direction pad's overlay from its button, then announces it through sendDirectClose.
 */
#include "DirectionPad.h"

#include <QPushButton>

DirectionPad::DirectionPad(QWidget *parent) : MarkerOverlay(parent, QStringLiteral("DirectionPad"), 188) {
    connect(closeButton(), &QPushButton::clicked, this, &DirectionPad::closeBtn_clicked);
}

void DirectionPad::closeBtn_clicked() {
    close();
    emit sendDirectClose(true);
}
