#include "HostWatcher.h"

#include <QCoreApplication>
#include <QX11Info>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

// XCB_MAP_STATE_UNMAPPED, _UNVIEWABLE (mapped, an ancestor is not) or _VIEWABLE.
int mapState(xcb_connection_t *c, xcb_window_t window) {
    xcb_get_window_attributes_reply_t *a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const int state = a ? a->map_state : XCB_MAP_STATE_UNMAPPED;
    std::free(a);
    return state;
}

} // namespace

HostWatcher::HostWatcher(quint64 window, QObject *parent) : QObject(parent), m_window(window) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

HostWatcher::~HostWatcher() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

void HostWatcher::showIfHosted(const std::function<void(bool)> &show) const {
    if (!QX11Info::isPlatformX11()) {
        show(false);
        return;
    }
    xcb_connection_t *c = QX11Info::connection();
    xcb_grab_server(c);
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, xcb_window_t(m_window)), nullptr);
    // Mapped by its host, or in a host on the screen that has it hidden.
    const bool hosted = tree && tree->parent != tree->root &&
                        (mapState(c, xcb_window_t(m_window)) != XCB_MAP_STATE_UNMAPPED ||
                         mapState(c, tree->parent) == XCB_MAP_STATE_VIEWABLE);
    std::free(tree);
    show(hosted);
    xcb_ungrab_server(c);
    xcb_flush(c);
}

bool HostWatcher::nativeEventFilter(const QByteArray &eventType, void *message, long *) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    switch (event->response_type & ~0x80) {
    case XCB_REPARENT_NOTIFY:
        if (static_cast<const xcb_reparent_notify_event_t *>(message)->window == m_window)
            emit placeChanged();
        break;
    case XCB_MAP_NOTIFY:
        if (static_cast<const xcb_map_notify_event_t *>(message)->window == m_window)
            emit placeChanged();
        break;
    case XCB_UNMAP_NOTIFY:
        if (static_cast<const xcb_unmap_notify_event_t *>(message)->window == m_window)
            emit placeChanged();
        break;
    default:
        break;
    }
    return false;
}
