#pragma once
#include <QtGlobal>

// What a window manager or another X client does to a program's window, asked from a test on
// the display of DISPLAY. Each answers false when no X server answers.

// Asks the window to close as a window manager does for Alt+F4 or the task bar: a
// WM_DELETE_WINDOW client message.
bool requestWindowClose(quint64 nativeWindow);
// Unmaps the window behind its program's back, as a window manager that goes away can leave it.
bool unmapWindow(quint64 nativeWindow);
// Destroys the window, as xdotool's windowclose does.
bool destroyWindow(quint64 nativeWindow);
// The window and the windows above it are mapped: it shows where it was placed.
bool isViewable(quint64 nativeWindow);
// The place among the root's children, bottom first, of the window's top-level ancestor (its
// window manager's frame, or the window itself); -1 when there is no such window.
int stackPlaceOf(quint64 nativeWindow);
