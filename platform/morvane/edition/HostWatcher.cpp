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
    const int state = a ? int(a->map_state) : int(XCB_MAP_STATE_UNMAPPED);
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

void HostWatcher::showIfHosted(bool wanted, const std::function<void(bool)> &show) {
    if (!QX11Info::isPlatformX11()) {
        show(false);
        return;
    }
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t window = xcb_window_t(m_window);
    xcb_grab_server(c);
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    const bool held = tree && tree->parent != tree->root;
    if (held)
        followHost(tree->parent);
    // Mapped by its host, or in a host on the screen that has it hidden.
    const bool hosted =
        held && (mapState(c, window) != XCB_MAP_STATE_UNMAPPED || mapState(c, tree->parent) == XCB_MAP_STATE_VIEWABLE);
    std::free(tree);
    const bool shown = wanted && hosted;
    show(shown);
    // A host that mapped or unmapped the window itself leaves the toolkit's belief behind.
    if (shown)
        xcb_map_window(c, window);
    else
        xcb_unmap_window(c, window);
    xcb_ungrab_server(c);
    xcb_flush(c);
}

// The host's own mapping, and its coming onto the screen when a window manager maps the frame
// around it after it, happen to the host alone: heard on the host.
void HostWatcher::followHost(quint32 host) {
    if (host == m_host)
        return;
    m_host = host;
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    xcb_change_window_attributes(QX11Info::connection(), host, XCB_CW_EVENT_MASK, &mask);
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
    case XCB_MAP_NOTIFY: {
        const xcb_window_t w = static_cast<const xcb_map_notify_event_t *>(message)->window;
        if (w == m_window || (m_host && w == m_host))
            emit placeChanged();
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        const xcb_window_t w = static_cast<const xcb_unmap_notify_event_t *>(message)->window;
        if (w == m_window || (m_host && w == m_host))
            emit placeChanged();
        break;
    }
    case XCB_VISIBILITY_NOTIFY:
        if (m_host && static_cast<const xcb_visibility_notify_event_t *>(message)->window == m_host)
            emit placeChanged();
        break;
    default:
        break;
    }
    return false;
}
