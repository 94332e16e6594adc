/*
 * Each query sends an XCB request on Qt's own connection and blocks for the reply, so it costs a
 * server round trip, and the focus test may cost several. The functions that talk to the server
 * first give up on a null connection or a window of 0. A failed request yields a null reply, which
 * becomes nullopt or false. Requests that change a window are flushed at once and their outcome is
 * not awaited.
 */
#include "NativeWindowProbe.h"

#include <QX11Info>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

// xcb allocates replies with malloc, so they must go back through free, not delete.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t *connection() {
    return QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
}

// The window's parent, or XCB_NONE at the root or on error.
xcb_window_t parentOf(xcb_connection_t *c, xcb_window_t window) {
    // A failure hands over an error block that the caller owns; on success it stays null, which
    // free accepts.
    xcb_generic_error_t *error = nullptr;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), &error));
    std::free(error);
    return tree && tree->root != window ? tree->parent : XCB_NONE;
}

} // namespace

namespace NativeWindowProbe {

bool available() {
    return connection() != nullptr;
}

std::optional<QSize> clientSize(quint64 window) {
    xcb_connection_t *c = connection();
    if (!c || !window)
        return std::nullopt;
    xcb_generic_error_t *error = nullptr;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(window)), &error));
    std::free(error);
    if (!geometry || geometry->width == 0 || geometry->height == 0)
        return std::nullopt;
    return QSize(geometry->width, geometry->height);
}

std::optional<QPoint> screenPosition(quint64 window) {
    // Off X11 the 0 makes positionIn return nullopt.
    return positionIn(window, QX11Info::isPlatformX11() ? quint64(QX11Info::appRootWindow()) : 0);
}

std::optional<QPoint> positionIn(quint64 window, quint64 other) {
    xcb_connection_t *c = connection();
    if (!c || !window || !other)
        return std::nullopt;
    xcb_generic_error_t *error = nullptr;
    // Translates the window's own (0, 0): with window at (101, 87) and other at (100, 50) on the
    // screen, the result is (1, 37).
    Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(window), xcb_window_t(other), 0, 0), &error));
    std::free(error);
    if (!at)
        return std::nullopt;
    return QPoint(at->dst_x, at->dst_y);
}

void moveBy(quint64 window, const QPoint &offset) {
    xcb_connection_t *c = connection();
    if (!c || !window)
        return;
    xcb_generic_error_t *error = nullptr;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(window)), &error));
    std::free(error);
    if (!geometry)
        return;
    // Both are relative to the parent, as the request expects, and listed in mask order, x before
    // y. Negative results survive the cast: 5 moved by -8 is sent as the 32-bit pattern of -3.
    const uint32_t at[] = {uint32_t(geometry->x + offset.x()), uint32_t(geometry->y + offset.y())};
    xcb_configure_window(c, xcb_window_t(window), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
    xcb_flush(c);
}

bool isMapped(quint64 window) {
    xcb_connection_t *c = connection();
    if (!c || !window)
        return false;
    xcb_generic_error_t *error = nullptr;
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, xcb_window_t(window)), &error));
    std::free(error);
    // A mapped window under an unmapped ancestor is "unviewable", which counts as mapped here.
    return attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
}

void map(quint64 window) {
    xcb_connection_t *c = connection();
    if (!c || !window)
        return;
    xcb_map_window(c, xcb_window_t(window));
    xcb_flush(c);
}

bool hasInputFocus(quint64 window) {
    xcb_connection_t *c = connection();
    if (!c || !window)
        return false;
    xcb_generic_error_t *error = nullptr;
    Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), &error));
    std::free(error);
    if (!focus)
        return false;
    // The focus may sit on a window inside the front end; a few levels are plenty.
    xcb_window_t w = focus->focus;
    // Climbs from the focused window towards the root, testing at most the window itself and seven
    // ancestors. "None" and "pointer root" are focus modes, not windows to query.
    for (int depth = 0; depth < 8 && w != XCB_NONE && w != XCB_INPUT_FOCUS_POINTER_ROOT; ++depth) {
        if (w == window)
            return true;
        w = parentOf(c, w);
    }
    return false;
}

void giveInputFocus(quint64 window) {
    xcb_connection_t *c = connection();
    if (!c || !window)
        return;
    // Should the window stop being viewable, the server passes the focus to its nearest viewable
    // ancestor.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window), XCB_CURRENT_TIME);
    xcb_flush(c);
}

} // namespace NativeWindowProbe
