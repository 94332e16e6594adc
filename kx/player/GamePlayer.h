#pragma once
#include "EmulatorWindow.h"
#include "PlayerGeometry.h"

#include <QDialog>
#include <QTimer>

namespace Ui {
class GamePlayer;
}

// The window a launched game plays in: it hosts the emulator's front-end window below its
// title bar and beside its side bar, keeps the player centred around the emulator's view and
// inside the screen, hands the keyboard to the emulator, and publishes where the view lies on
// the screen (emulatorViewRect). The main window creates it at the first launch (parent null,
// then show), restarts it for later games, closes it when the program quits and deletes it
// with itself. GUI thread only.
class GamePlayer : public QDialog {
    Q_OBJECT
public:
    // Does not show the window; the 100 ms work timer runs from here for the player's life.
    GamePlayer(QWidget *parent, const QString &title);
    ~GamePlayer() override;

    // Shows the player again, from hidden or minimized, for another game.
    void restart(const QString &title);
    // A short shake of the window: 12 moves 40 ms apart, ending where it began; ignored while a
    // shake runs.
    void shake();
    // Full screen and back; keymap.db goes, so the editor rebuilds its positions.
    void toggleFullScreen();
    // Gives the keyboard back to the emulator's window.
    void focusEmulatorWindow();
    // The emulator view's rectangle on the screen, process-wide: (1, 37, 960, 600) until a
    // player has laid out an embedded view.
    static QRect emulatorViewRect();
    const QString &title() const { return m_title; }

signals:
    // The emulator ended while the player showed its game: the player has hidden itself.
    void emulatorStopped();

private slots:
    void workTimer();
    void shakeTimeout();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // The title bar left of its buttons drags the frameless window.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // A full screen the window manager switches on or off is followed like the player's own.
    void changeEvent(QEvent *event) override;
    // A close asked for by the system (Alt+F4, the window menu) acts as the close button.
    void closeEvent(QCloseEvent *event) override;

private:
    void followFocus();
    void finishRestart();
    // The view at the largest size the screen holds (the size before is kept), or back at it.
    void placeViewForFullScreen(bool on);
    void layOut(const PlayerGeometry::Step &step, const QSize &view);
    bool inCaption(const QPoint &pos) const;

    Ui::GamePlayer *ui;
    QTimer m_shakeTimer;
    int m_shakeStep = 0;
    QPoint m_shakeOrigin;
    EmulatorWindow m_emulatorWindow;
    bool m_embedded = false;
    bool m_missingReported = false;
    bool m_activationPending = false;
    bool m_portrait = false;
    int m_viewWidth;
    int m_viewHeight;
    PlayerGeometry m_geometry;
    QString m_title;
    QTimer m_workTimer;
    bool m_focusSwitchPending = true;
    bool m_fullScreenOn = false;
    QSize m_savedView;
    bool m_dragging = false;
    QPoint m_dragOffset;
};
