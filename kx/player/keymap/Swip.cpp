/*
 * Passes the base panel's key and close reports on as this panel's own signals.
 */
#include "Swip.h"

Swip::Swip(QWidget *parent)
    : DirectionKeyPanel(parent, QStringLiteral("Swip"), tr("设置上下左右四个按键，表示向对应的四个方向滑动。")) {}

void Swip::reportKey(const QString &key, int type) {
    emit sendSwipData(key, type);
}

void Swip::reportClose() {
    emit sendSwipClose(true);
}
