#include "PlayerGeometry.h"

#include <algorithm>

PlayerGeometry::PlayerGeometry(const QSize &screen) : m_screen(screen) {}

PlayerGeometry::Step PlayerGeometry::follow(const QSize &view, const QSize &frame) {
    Step step;
    const QSize largest = largestView();
    const bool portrait = view.height() > view.width();
    // A portrait view that is only too high keeps its height, cut off by the player's edge.
    if (view.width() > largest.width() || (view.height() > largest.height() && !portrait)) {
        step.shrink = true;
        if (view.width() > frame.width() || view.height() > frame.height())
            m_shrunkBeyondConfig = true;
        else
            m_configTooLarge = true;
    }
    if (view.width() != m_lastLaidOutWidth) {
        step.relayout = true;
        const int width = view.width() + extraWidth;
        const int height = std::min(view.height() + extraHeight, m_screen.height());
        // Centred on a screen that starts at (0, 0), whatever the available area's origin.
        step.player = QRect((m_screen.width() - width) / 2, (m_screen.height() - height) / 2, width, height);
        m_lastLaidOutWidth = view.width();
    }
    return step;
}

QRect PlayerGeometry::sidebarRect(const QSize &player) {
    return QRect(player.width() - sidebarWidth, titleHeight, sidebarWidth, player.height() - titleHeight);
}
