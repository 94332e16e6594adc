/*
 * Stateless helpers that give the overlays one shared clamp, centre and key pattern.
 */
#include "OverlayRules.h"

#include <QWidget>

namespace OverlayRules {
QPoint clampedTarget(const QWidget *overlay, QPoint target) {
    const QWidget *parent = overlay->parentWidget();
    const QSize room = parent ? parent->size() - overlay->size() : QSize();
    // In a parent 960 wide, an overlay 60 wide asked to go to x = 950 ends at 900, flush with the
    // right edge.
    if (target.x() < 0)
        target.setX(0);
    else if (target.x() > room.width())
        target.setX(room.width());
    if (target.y() < 0)
        target.setY(0);
    else if (target.y() > room.height())
        target.setY(room.height());
    return target;
}

QPoint centerOf(const QWidget *overlay) {
    const QRect g = overlay->geometry();
    return QPoint(g.x() + g.width() / 2, g.y() + g.height() / 2);
}

QRegExp keyPattern() {
    return QRegExp(QStringLiteral("[a-zA-Z0-9]+$"));
}
} // namespace OverlayRules
