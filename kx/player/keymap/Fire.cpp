/*
 * Closes the fire overlay from its button, then announces it through sendFireClose.
 */
#include "Fire.h"

#include <QPushButton>

Fire::Fire(QWidget *parent) : MarkerOverlay(parent, QStringLiteral("Fire"), 184) {
    connect(closeButton(), &QPushButton::clicked, this, &Fire::closeBtn_clicked);
}

void Fire::closeBtn_clicked() {
    close();
    emit sendFireClose(true);
}
