/*
 * Hides from Qt the X error caused by a window manager that has ended but left its check window's
 * id on the root. ignoreItsCheckWindow() reads that id, and if the window no longer exists
 * installs a filter that swallows the matching error. With no id, or a living window, nothing is
 * installed.
 */
#include "GoneWindowManager.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

constexpr uint8_t kBadWindow = 3;
constexpr uint8_t kGetProperty = XCB_GET_PROPERTY;

// The window the root names as its window manager's check window, or none.
xcb_window_t namedCheckWindow(xcb_connection_t *connection, xcb_window_t root) {
    const QByteArray name("_NET_SUPPORTING_WM_CHECK");
    // Passing true looks the atom up without creating it, so a name no client has used yields
    // none.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, true, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t property = atom ? atom->atom : XCB_ATOM_NONE;
    free(atom);
    if (property == XCB_ATOM_NONE)
        return XCB_WINDOW_NONE;
    // The length counts 32-bit units, so 1 asks for a single window id.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, false, root, property, XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t window = XCB_WINDOW_NONE;
    // The type, size and presence of the value are up to whoever set it, so format and length are
    // checked before four bytes are read. The id is copied out before the reply is freed.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        window = *static_cast<const xcb_window_t *>(xcb_get_property_value(reply));
    free(reply);
    return window;
}

bool exists(xcb_connection_t *connection, xcb_window_t window) {
    xcb_generic_error_t *error = nullptr;
    xcb_get_window_attributes_reply_t *reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), &error);
    free(reply);
    free(error);
    return reply != nullptr;
}

class GoneCheckWindowFilter : public QAbstractNativeEventFilter {
public:
    explicit GoneCheckWindowFilter(xcb_window_t window) : m_window(window) {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // In the xcb event stream a response type of 0 marks an error instead of an event.
        if (event->response_type != 0)
            return false;
        const auto *error = static_cast<const xcb_generic_error_t *>(message);
        // True stops Qt from handling the error. Code, request and window must all match, so a
        // failed property read on another window still reaches Qt.
        return error->error_code == kBadWindow && error->major_code == kGetProperty && error->resource_id == m_window;
    }

private:
    const xcb_window_t m_window;
};

} // namespace

void GoneWindowManager::ignoreItsCheckWindow() {
    if (!QX11Info::isPlatformX11())
        return;
    xcb_connection_t *connection = QX11Info::connection();
    const xcb_window_t window = namedCheckWindow(connection, QX11Info::appRootWindow());
    if (window == XCB_WINDOW_NONE || exists(connection, window))
        return;
    // Lives as long as the program: Qt may read the name again for a screen added later.
    static GoneCheckWindowFilter filter(window);
    QCoreApplication::instance()->installNativeEventFilter(&filter);
}
