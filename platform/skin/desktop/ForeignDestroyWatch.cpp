/*
 * Listens to the application's native events and calls back when the X server reports the widget's
 * current window destroyed. The filter is installed for exactly the lifetime of the object.
 */
#include "ForeignDestroyWatch.h"

#include <QCoreApplication>
#include <QWidget>

#include <xcb/xproto.h>

ForeignDestroyWatch::ForeignDestroyWatch(const QWidget &widget, std::function<void()> destroyed)
    : m_widget(widget), m_destroyed(std::move(destroyed)) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

ForeignDestroyWatch::~ForeignDestroyWatch() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool ForeignDestroyWatch::nativeEventFilter(const QByteArray &eventType, void *message, long *) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & ~0x80) != XCB_DESTROY_NOTIFY)
        return false;
    // The window the widget has now: one Qt itself replaced is not the widget's any more.
    const auto *destroyed = static_cast<const xcb_destroy_notify_event_t *>(message);
    // internalWinId() gives 0 when there is no native window, where winId() would create one.
    const WId current = m_widget.internalWinId();
    if (current && destroyed->window == xcb_window_t(current))
        m_destroyed();
    // Qt still receives the event, matched or not.
    return false;
}
