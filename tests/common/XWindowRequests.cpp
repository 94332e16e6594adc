/*
 * Each call acts on a window as a separate X client: it opens its own connection to the display of
 * DISPLAY, sends its requests, waits for a reply or error where it needs one, and disconnects on
 * return. No state is kept between calls, and the program's own connection is not touched. Replies
 * and errors come from xcb as malloc'd memory, so each is freed here.
 */
#include "XWindowRequests.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace {

struct Disconnect {
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

Connection connect() {
    Connection connection(xcb_connect(nullptr, nullptr));
    // xcb_connect returns an object even when it fails, and that too must be disconnected; the
    // owner already holds it, so returning null releases it.
    if (xcb_connection_has_error(connection.get()))
        return nullptr;
    return connection;
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name) {
    // The 0 has the server create a name it does not know yet, so XCB_ATOM_NONE comes back only
    // when the request fails.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

} // namespace

bool requestWindowClose(quint64 nativeWindow) {
    const Connection connection = connect();
    if (!connection)
        return false;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(nativeWindow);
    event.type = atom(connection.get(), "WM_PROTOCOLS");
    event.data.data32[0] = atom(connection.get(), "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers to the client that created the window, whatever
    // events that client selected.
    xcb_send_event(connection.get(), 0, xcb_window_t(nativeWindow), XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&event));
    // Disconnecting does not send what is still buffered, so the flush must come first. True means
    // the message was sent, not that the window closed.
    return xcb_flush(connection.get()) > 0 && event.type != XCB_ATOM_NONE;
}

bool unmapWindow(quint64 nativeWindow) {
    const Connection connection = connect();
    if (!connection)
        return false;
    // The checked form waits for the server's verdict, so the unmapping is done when this returns,
    // and a window that is gone gives false.
    xcb_generic_error_t *error =
        xcb_request_check(connection.get(), xcb_unmap_window_checked(connection.get(), xcb_window_t(nativeWindow)));
    std::free(error);
    return error == nullptr;
}

bool destroyWindow(quint64 nativeWindow) {
    const Connection connection = connect();
    if (!connection)
        return false;
    xcb_generic_error_t *error =
        xcb_request_check(connection.get(), xcb_destroy_window_checked(connection.get(), xcb_window_t(nativeWindow)));
    std::free(error);
    return error == nullptr;
}

bool isViewable(quint64 nativeWindow) {
    const Connection connection = connect();
    if (!connection)
        return false;
    xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
        connection.get(), xcb_get_window_attributes(connection.get(), xcb_window_t(nativeWindow)), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

int stackPlaceOf(quint64 nativeWindow) {
    const Connection connection = connect();
    if (!connection)
        return -1;
    xcb_connection_t *c = connection.get();
    xcb_window_t top = xcb_window_t(nativeWindow);
    xcb_window_t root = XCB_WINDOW_NONE;
    // Climbs until the parent is the root. For window W in frame F under the root, top goes from W
    // to F and stops; with root children A, F, B the place is 1. The root itself has no parent and
    // ends as -1.
    for (;;) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr);
        if (!tree)
            return -1;
        root = tree->root;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE)
            break;
        top = parent;
    }
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return -1;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    int place = -1;
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
        place = children[i] == top ? i : place;
    std::free(tree);
    return place;
}
