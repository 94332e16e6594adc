/*
 * Closes the aim overlay from its button, then announces it through sendCrossClose.
 */
#include "Cross.h"

#include <QPushButton>

Cross::Cross(QWidget *parent) : MarkerOverlay(parent, QStringLiteral("Cross"), 78) {
    connect(closeButton(), &QPushButton::clicked, this, &Cross::closeBtn_clicked);
}

void Cross::closeBtn_clicked() {
    close();
    emit sendCrossClose(true);
}
