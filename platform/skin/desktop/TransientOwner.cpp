/*
 * Ties one top-level window to another through Qt and, for a window already visible on X11, also
 * writes the WM_TRANSIENT_FOR property itself.
 */
#include "TransientOwner.h"

#include <QWidget>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

void setTransientOwner(QWidget &window, QWidget &owner) {
    QWindow *handle = window.windowHandle();
    // A window without a native handle is left as it is.
    if (!handle)
        return;
    const quint32 ownerId = quint32(owner.winId());
    handle->setTransientParent(owner.windowHandle());
    if (!window.isVisible() || !QX11Info::isPlatformX11())
        return;
    xcb_connection_t *connection = QX11Info::connection();
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), XCB_ATOM_WM_TRANSIENT_FOR,
                        XCB_ATOM_WINDOW, 32, 1, &ownerId);
    xcb_flush(connection);
}
