#pragma once
#include <QtGlobal>

// Asks an X window to close as a window manager does for Alt+F4 or the task bar: a
// WM_DELETE_WINDOW client message. False when no X server answers.
bool requestWindowClose(quint64 nativeWindow);
