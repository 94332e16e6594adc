#pragma once
#include <win/WindowDirectory.h>

#include <QPointer>
#include <QSize>
#include <optional>

class QWidget;
class QWindow;

// The emulator's front-end window "Vemuro 应用播放器": another process's top-level window,
// found in the window directory by its title and hosted inside the player through a window
// container. GUI thread only.
class EmulatorWindow {
public:
    static QString title();

    EmulatorWindow() = default;
    // Gives a hosted window back to the desktop, hidden, so that it outlives the player.
    ~EmulatorWindow();
    EmulatorWindow(const EmulatorWindow &) = delete;
    EmulatorWindow &operator=(const EmulatorWindow &) = delete;

    // Looks the window up; true when it exists and has a native window.
    bool find();
    win::WindowHandle handle() const { return m_handle; }
    // Makes the window a child of host (no frame of its own there), shows it, places it at its
    // own client size and puts it on top of host's other children.
    void embedInto(QWidget *host);
    // The hosted window no longer exists (its process ended); forgets it.
    bool dropIfGone();

    // The client size; the last size read when the window cannot be asked.
    QSize clientSize();
    // At the view's place inside the host, at size, shown, above the host's other children.
    void place(const QSize &size);
    // Maps the hosted window when its process offers it (a game is in front) and it is not
    // mapped: a host shown again shows the game it holds, whatever the window heard of it.
    void showIfOffered();
    // How far the window's top edge lies below the host's; nullopt when unknown.
    std::optional<int> topOffsetIn(QWidget *host) const;
    // Back at the view's place inside host, at the size it has.
    void putBackIn(QWidget *host);
    // The window holds the keyboard focus.
    bool isForeground() const;
    // Asks the front end to come forward and take the keyboard.
    void switchTo() const;

private:
    void release();

    win::WindowHandle m_handle = 0;
    quint64 m_nativeId = 0;
    QSize m_clientSize;
    QPointer<QWindow> m_window;
    QPointer<QWidget> m_container;
};
