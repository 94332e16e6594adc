#include "DropShadowWindow.h"

#include <QCoreApplication>
#include <QPainter>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// The window's ancestor that is a child of the root: the window manager's frame, or the window
// itself when nothing reparented it.
xcb_window_t topLevelOf(xcb_connection_t *connection, xcb_window_t window) {
    for (;;) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!tree)
            return XCB_WINDOW_NONE;
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE)
            return window;
        window = parent;
    }
}

} // namespace

DropShadowWindow::DropShadowWindow(QWidget *owner, Painter draw)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      m_owner(owner), m_draw(std::move(draw)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

DropShadowWindow::~DropShadowWindow() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

void DropShadowWindow::showAt(const QRect &geometry) {
    setGeometry(geometry);
    if (!isVisible())
        show();
    stackBelowOwner();
}

void DropShadowWindow::stackBelowOwner() {
    if (!m_owner || !isVisible() || !m_owner->isVisible() || !QX11Info::isPlatformX11())
        return;
    xcb_connection_t *connection = QX11Info::connection();
    const xcb_window_t sibling = topLevelOf(connection, xcb_window_t(m_owner->winId()));
    if (sibling == XCB_WINDOW_NONE)
        return;
    if (sibling != m_ownerTop && sibling != xcb_window_t(m_owner->winId())) {
        // A frame of the window manager's: its restacking is heard on it (the owner's own
        // window reports it to Qt already).
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, sibling, XCB_CW_EVENT_MASK, &mask);
    }
    m_ownerTop = sibling;
    if (!m_watchingRoot) {
        // The root's restacking of every top-level, added to what Qt asks of the root already:
        // a window manager may put another window between the owner and the shadow.
        m_watchingRoot = true;
        const xcb_window_t root = QX11Info::appRootWindow();
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr);
        const uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        free(attributes);
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    }
    const uint32_t values[] = {sibling, XCB_STACK_MODE_BELOW};
    xcb_configure_window(connection, xcb_window_t(winId()), XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
    xcb_flush(connection);
}

bool DropShadowWindow::nativeEventFilter(const QByteArray &eventType, void *message, long *) {
    if (eventType != "xcb_generic_event_t" || !m_ownerTop)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & ~0x80) == XCB_CONFIGURE_NOTIFY) {
        const auto *configure = static_cast<const xcb_configure_notify_event_t *>(message);
        const xcb_window_t shadow = xcb_window_t(winId());
        // The owner restacked, and no longer right above the shadow; or another window put
        // right above the shadow, so between the two (xfwm4 restacks the windows beneath the
        // owner so when its compositor comes back).
        const bool ownerMoved =
            configure->window == m_ownerTop && configure->event == m_ownerTop && configure->above_sibling != shadow;
        const bool windowBetween = configure->event == QX11Info::appRootWindow() && configure->window != m_ownerTop &&
                                   configure->window != shadow && configure->above_sibling == shadow;
        if (ownerMoved || windowBetween)
            stackBelowOwner();
    }
    return false;
}

void DropShadowWindow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (m_draw)
        m_draw(painter, rect());
}
