/*
 * Tracks whether a compositor runs and signals when that changes. The constructor records the
 * current state and finds the XFIXES event number; the native filter then spots selection-owner
 * events and schedules recheck(), which compares and emits.
 */
#include "CompositorWatch.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {
// XFixesSelectionNotify is the extension's first event.
constexpr int kSelectionNotifyOffset = 0;
} // namespace

CompositorWatch *CompositorWatch::instance() {
    // Lives with the application; a later application gets a watch of its own.
    static QPointer<CompositorWatch> watch;
    if (!watch)
        watch = new CompositorWatch;
    return watch;
}

CompositorWatch::CompositorWatch() : QObject(QCoreApplication::instance()) {
    m_compositing = isCompositing();
    if (!QX11Info::isPlatformX11())
        return;
    xcb_connection_t *connection = QX11Info::connection();
    const char name[] = "XFIXES";
    // The length leaves out the terminating zero. If the extension is absent, m_selectionNotify
    // stays -1 and the filter passes everything by.
    xcb_query_extension_reply_t *reply =
        xcb_query_extension_reply(connection, xcb_query_extension(connection, sizeof name - 1, name), nullptr);
    if (reply && reply->present)
        m_selectionNotify = reply->first_event + kSelectionNotifyOffset;
    free(reply);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

bool CompositorWatch::isCompositing() const {
    return !QX11Info::isPlatformX11() || QX11Info::isCompositingManagerRunning();
}

bool CompositorWatch::nativeEventFilter(const QByteArray &eventType, void *message, long *) {
    if (m_selectionNotify < 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // Qt takes the new owner from this very event once the filter returns.
    if ((event->response_type & 0x7f) == m_selectionNotify)
        QTimer::singleShot(0, this, &CompositorWatch::recheck);
    return false;
}

void CompositorWatch::recheck() {
    const bool compositing = isCompositing();
    // The filter does not look at which selection changed, so an unchanged state must end here
    // without a signal.
    if (compositing == m_compositing)
        return;
    m_compositing = compositing;
    emit compositingChanged(compositing);
}
