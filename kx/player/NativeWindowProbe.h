#pragma once
#include <QPoint>
#include <QSize>
#include <optional>

// What the X server knows of a window of another process: its client size, its place on the
// screen, whether it is mapped and whether it holds the keyboard focus; and the requests of mapping it, of moving it
// and of handing it the focus. Asks on the application's own display connection, so the answers already reflect every
// request this process made before. Without an X display (offscreen) or for a window that is gone, every query fails:
// nullopt / false. GUI thread only.
namespace NativeWindowProbe {
bool available();
std::optional<QSize> clientSize(quint64 window);
// The window's top-left corner in root (screen) coordinates.
std::optional<QPoint> screenPosition(quint64 window);
// The window's top-left corner in other's coordinates, read in one request: a window manager that
// moves one of them meanwhile cannot skew it.
std::optional<QPoint> positionIn(quint64 window, quint64 other);
// Moves the window by offset inside its parent, its size kept.
void moveBy(quint64 window, const QPoint &offset);
// The window itself is mapped (whether or not its ancestors are).
bool isMapped(quint64 window);
void map(quint64 window);
// The keyboard focus is on window or on a window inside it.
bool hasInputFocus(quint64 window);
// Puts the keyboard focus on window (shown), at the server's current time: a request stamped with
// an older time of the window's own process would be ignored after the host took the focus.
void giveInputFocus(quint64 window);
} // namespace NativeWindowProbe
