/*
 * Reads and writes the properties by which an X client and its window manager deal with each
 * other, over Qt's own connection. The entry points do nothing when the platform is not X11 or the
 * window is 0. Reads wait for the server's reply, which the caller must free; requests that expect
 * no reply are flushed, so that they do not sit in the output buffer.
 */
#include "WindowManagerRequest.h"

#include <QX11Info>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

const uint32_t kWithdrawnState = 0; // WM_STATE and WM_HINTS states
const uint32_t kNormalState = 1;
const uint32_t kStateHint = 2;   // WM_HINTS' flag for initial_state
const uint32_t kSourcePager = 2; // _NET_ACTIVE_WINDOW's source indication: a pager or taskbar

xcb_connection_t *connection() {
    return QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name) {
    // The 0 lets the server create a name it does not know yet, so NONE comes back only when the
    // request itself fails.
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

} // namespace

namespace WindowManagerRequest {

bool isManaged(quint64 window) {
    xcb_connection_t *c = connection();
    if (!c || !window)
        return false;
    const xcb_atom_t wmState = atom(c, "WM_STATE");
    // The property's type is also called WM_STATE, hence the atom given twice.
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, xcb_window_t(window), wmState, wmState, 0, 2), nullptr);
    // A missing property or one of another type arrives without a value, so the length must be
    // checked before the state is read.
    const bool managed = reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4 &&
                         static_cast<const uint32_t *>(xcb_get_property_value(reply))[0] != kWithdrawnState;
    std::free(reply);
    return managed;
}

void mapNormal(quint64 window) {
    xcb_connection_t *c = connection();
    if (!c || !window)
        return;
    // WM_HINTS: flags, input, initial_state, ... (nine 32-bit fields).
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window), XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr);
    // Starts as zeros: fields that a missing or short property does not fill stay 0, with their
    // flags unset.
    uint32_t hints[9] = {};
    if (reply && reply->format == 32)
        std::memcpy(hints, xcb_get_property_value(reply),
                    std::min<size_t>(sizeof hints, size_t(xcb_get_property_value_length(reply))));
    std::free(reply);
    // Only the initial state changes. The property is replaced whole below, so the other hints
    // have to be carried over from what was read.
    hints[0] |= kStateHint;
    hints[2] = kNormalState;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(window), XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9,
                        hints);
    xcb_flush(c);
}

void activate(quint64 window) {
    xcb_connection_t *c = connection();
    if (!c || !window)
        return;
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window);
    event.type = atom(c, "_NET_ACTIVE_WINDOW");
    // With the time of the last user action beside it, this makes the request count as the user's
    // own, which window managers are less likely to refuse.
    event.data.data32[0] = kSourcePager;
    event.data.data32[1] = QX11Info::appTime();
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    // The message goes to the root window, where the window manager listens with these masks;
    // event.window names the window meant.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

} // namespace WindowManagerRequest
