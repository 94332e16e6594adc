// Uninstall.exe: removes the product after asking the user why. Reads no arguments; always
// exits with 0 (after a removal, closing the window ends the process from inside the window).
#include "CUninstallFrameWnd.h"
#include "SelfRemoval.h"
#include "UninstallerTexts.h"

#include <Collector.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>

#include <xcb/xproto.h>

namespace {

// A window destroyed from outside (by another X client) sends no close: Qt goes on as if it
// were there, and the uninstaller would run on without a window. Its end ends the window's run.
class WindowDestroyWatch : public QAbstractNativeEventFilter {
public:
    explicit WindowDestroyWatch(CUninstallFrameWnd &window) : m_window(window) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~WindowDestroyWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & ~0x80) != XCB_DESTROY_NOTIFY)
            return false;
        const auto *destroyed = static_cast<const xcb_destroy_notify_event_t *>(message);
        if (m_window.internalWinId() && destroyed->window == xcb_window_t(m_window.internalWinId()))
            m_window.closeWindow(1);
        return false;
    }

private:
    CUninstallFrameWnd &m_window;
};

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    collectorStart(CollectorHost::Uninstall);
    // Every report carries the channel the installer recorded in channel.dat beside us.
    collectorSetSource(channelSource());
    {
        CUninstallFrameWnd window;
        if (window.create(UninstallerTexts::caption())) {
            const WindowDestroyWatch watch(window);
            window.showModal();
            window.waitForWorkers();
            // However the window went, a removal that ran to its end takes the uninstaller with it.
            if (window.removalDone())
                SelfRemoval::startAndExit(window.programPath());
        } else {
            qCritical("uninstaller window: %s", qPrintable(window.error()));
        }
    }
    collectorStop();
    return 0;
}
