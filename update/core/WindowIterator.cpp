/*
 * Walks the window directory through two virtual hooks: OnEnumWindow decides whether the walk goes
 * on, OnWindow whether a handle is kept.
 */
#include "WindowIterator.h"

QVector<win::WindowHandle> CWindowIterator::Collect() {
    m_windows.clear();
    for (const win::WindowEntry &window : win::WindowDirectory::enumerate()) {
        if (!OnEnumWindow(window))
            break;
    }
    return m_windows;
}

int CWindowIterator::OnEnumWindow(const win::WindowEntry &window) {
    if (OnWindow(window) == 1)
        m_windows.append(window.handle);
    // Rejected windows return 1 too, as 0 would end Collect's loop early.
    return 1;
}

int CWindowIterator::OnWindow(const win::WindowEntry &) {
    return 1;
}

int CMainWindowIterator::OnWindow(const win::WindowEntry &window) {
    return window.visible && window.pid == m_pid ? 1 : 0;
}
