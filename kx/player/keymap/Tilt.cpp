/*
 * Turns the base panel's key and close reports into the tilt panel's own signals.
 */
#include "Tilt.h"

Tilt::Tilt(QWidget *parent)
    : DirectionKeyPanel(parent, QStringLiteral("Tilt"), tr("设置上下左右四个按键，表示向对应的四个方向倾斜。")) {}

void Tilt::reportKey(const QString &key, int type) {
    emit sendTiltData(key, type);
}

void Tilt::reportClose() {
    emit sendTiltClose(true);
}
