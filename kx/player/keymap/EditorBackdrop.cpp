/*
 * Grabs the screen area under the editor when no compositor can blend it, and paints the dim layer
 * over that picture.
 */
#include "EditorBackdrop.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QX11Info>

namespace {
// Black at alpha 180 of 255: the game shows dimmed under the overlays.
const QColor kDim(0, 0, 0, 180);
} // namespace

bool EditorBackdrop::needsPicture() {
    return QX11Info::isPlatformX11() && !QX11Info::isCompositingManagerRunning();
}

void EditorBackdrop::take(const QRect &screenRect) {
    // Dropped before the checks, so that an outdated picture is not painted once none is needed.
    m_picture = QPixmap();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!needsPicture() || !screen)
        return;
    m_picture = screen->grabWindow(0, screenRect.x(), screenRect.y(), screenRect.width(), screenRect.height());
}

void EditorBackdrop::paint(QPainter &painter, const QRect &rect) const {
    if (!m_picture.isNull())
        painter.drawPixmap(0, 0, m_picture);
    painter.fillRect(rect, kDim);
}
