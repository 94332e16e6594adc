/*
 * Watches and questions an X server through xcb. The constructor connects and subscribes to
 * changes among the root's children; map notices then wait in the connection until they are moved
 * to a growing list. The other queries each wait for the server's reply. Without a connection the
 * public queries return empty or false answers.
 */
#include "DesktopWindows.h"

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

// xcb hands out replies allocated with malloc, so they need free and not delete.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace

DesktopWindows::DesktopWindows() {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        // xcb_connect returns an object even when it fails, and that has to be released too.
        xcb_disconnect(c);
        return;
    }
    m_connection = c;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Checked: the events count only from the moment the server took the mask.
    std::free(xcb_request_check(c, xcb_change_window_attributes_checked(c, m_root, XCB_CW_EVENT_MASK, &mask)));
}

DesktopWindows::~DesktopWindows() {
    if (m_connection)
        xcb_disconnect(m_connection);
}

void DesktopWindows::takeEvents() {
    // A round trip: every event the server sent before its reply is in by then.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    while (xcb_generic_event_t *e = xcb_poll_for_event(m_connection)) {
        // The top bit marks an event sent by another client, so it is masked off before comparing.
        if ((e->response_type & ~0x80) == XCB_MAP_NOTIFY) {
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(e);
            if (map->event == m_root)
                m_mapped.append(map->window);
        }
        std::free(e);
    }
}

QVector<quint32> DesktopWindows::mappedOnTheDesktop() {
    if (m_connection)
        takeEvents();
    // The list is never cleared, so a window mapped twice appears twice.
    return m_mapped;
}

std::optional<quint32> DesktopWindows::parentOf(quint32 window) {
    if (!m_connection)
        return std::nullopt;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
    // No reply comes when the window no longer exists.
    if (!tree)
        return std::nullopt;
    return tree->parent;
}

bool DesktopWindows::isViewable(quint32 window) {
    if (!m_connection)
        return false;
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
    // Viewable means that the window and all its ancestors are mapped; a mapped window in an
    // unmapped parent gives false.
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<QRect> DesktopWindows::geometry(quint32 window) {
    if (!m_connection)
        return std::nullopt;
    Reply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    if (!g)
        return std::nullopt;
    // The position is relative to the parent, so for a window inside a window manager's frame it
    // is the place within that frame.
    return QRect(g->x, g->y, g->width, g->height);
}

// Needs a connection, which the callers check first. The 1 asks only for an existing atom, so a
// query never creates the name.
quint32 DesktopWindows::atom(const QByteArray &name) {
    Reply<xcb_intern_atom_reply_t> a(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 1, uint16_t(name.size()), name.constData()), nullptr));
    return a ? a->atom : quint32(XCB_ATOM_NONE);
}

bool DesktopWindows::hasProperty(quint32 window, const QByteArray &name) {
    if (!m_connection)
        return false;
    const xcb_atom_t a = atom(name);
    if (a == XCB_ATOM_NONE)
        return false; // nobody ever named it, so nobody set it
    // A length of 0 fetches the type without the value.
    Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, a, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    return p && p->type != XCB_ATOM_NONE;
}

QVector<quint32> DesktopWindows::values(quint32 window, const QByteArray &name) {
    QVector<quint32> out;
    if (!m_connection)
        return out;
    const xcb_atom_t a = atom(name);
    if (a == XCB_ATOM_NONE)
        return out;
    // The 4096 counts 32-bit units, so at most 4096 values are read.
    Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, a, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr));
    // An unset property has format 0 and ends here as well.
    if (!p || p->format != 32)
        return out;
    const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(p.get()));
    for (int i = 0; i < xcb_get_property_value_length(p.get()) / 4; ++i)
        out.append(v[i]);
    return out;
}
