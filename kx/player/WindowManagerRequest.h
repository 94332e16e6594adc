#pragma once
#include <QtGlobal>

// Requests to the window manager, where one runs, about a top-level window of this process.
// Without a window manager nobody answers them. GUI thread only.
namespace WindowManagerRequest {
// A window manager manages the window (it set WM_STATE, normal or iconic).
bool isManaged(quint64 window);
// The next map of the window shows it normal, not iconified: a window minimised once keeps
// asking for that in its hints, also after a window manager restored it.
void mapNormal(quint64 window);
// Brings the window to the front with the keyboard, from iconified too, as a taskbar click does.
void activate(quint64 window);
} // namespace WindowManagerRequest
