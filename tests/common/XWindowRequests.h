#pragma once
#include <QtGlobal>

// What a window manager or another X client does to a program's window, asked from a test on
// the display of DISPLAY. Each answers false when no X server answers.

// Asks the window to close as a window manager does for Alt+F4 or the task bar: a
// WM_DELETE_WINDOW client message.
bool requestWindowClose(quint64 nativeWindow);
// Destroys the window, as xdotool's windowclose does.
bool destroyWindow(quint64 nativeWindow);
// The window and the windows above it are mapped: it shows where it was placed.
bool isViewable(quint64 nativeWindow);
