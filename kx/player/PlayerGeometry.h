#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>

// The player window's geometry around the emulator's view: a 37-pixel title bar on top, a
// 60-pixel side bar at the right, one pixel left of the view, one between the view and the
// side bar and one below it. Pure arithmetic; the player applies what it returns.
class PlayerGeometry {
public:
    static constexpr int titleHeight = 37;
    static constexpr int sidebarWidth = 60;
    // A player that fits its view is this much larger than the view.
    static constexpr int extraWidth = 62;
    static constexpr int extraHeight = 38;
    static QPoint viewOrigin() { return QPoint(1, titleHeight); }

    // screen: the available area's size.
    explicit PlayerGeometry(const QSize &screen);

    // What one tick of the player's work timer does with the view's client size.
    struct Step {
        // The view does not fit the screen: the player takes the whole screen and the view
        // is placed at largestView().
        bool shrink = false;
        // The view's width changed: the player takes `player`, centred on the screen, and the
        // view is placed back at the size it was read with.
        bool relayout = false;
        QRect player;
    };
    // frame: the emulator's configured frame size as it is now.
    Step follow(const QSize &view, const QSize &frame);

    QSize screen() const { return m_screen; }
    // The largest view a player on this screen holds.
    QSize largestView() const { return m_screen - QSize(extraWidth, extraHeight); }
    // The side bar of a player of this size.
    static QRect sidebarRect(const QSize &player);

    // Set by a shrink of a view larger than the configured frame / of one that was not.
    bool shrunkBeyondConfig() const { return m_shrunkBeyondConfig; }
    bool configTooLarge() const { return m_configTooLarge; }
    void clearShrunkBeyondConfig() { m_shrunkBeyondConfig = false; }
    int lastLaidOutWidth() const { return m_lastLaidOutWidth; }
    // The next follow lays the player out again, whatever the view's width.
    void forgetLayout() { m_lastLaidOutWidth = 0; }

private:
    QSize m_screen;
    int m_lastLaidOutWidth = 0;
    bool m_shrunkBeyondConfig = false;
    bool m_configTooLarge = false;
};
