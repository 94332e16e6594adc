#pragma once
// A private X server for one test: its own Xvfb (-screen 0 1280x1024x24) on a display number the
// server picks itself, optionally with xcompmgr, so a test can look at real pixels and switch a
// compositing manager on and off without touching the suite's shared display.
//
// Starting real program processes on it:
//     PrivateDisplay display;
//     QVERIFY2(display.start(PrivateDisplay::WithCompositor), qPrintable(display.error()));
//     process.setProcessEnvironment(display.environment()); // DISPLAY=:<n>, QT_QPA_PLATFORM=xcb
//     ...
//     const QImage screen = display.grab(); // what the screen shows, compositor included
// or display.exportToEnvironment() so every child started afterwards inherits DISPLAY.
//
// Widgets of the test itself: the application must connect to the display, so the display has
// to exist before it. Use KX_PRIVATE_DISPLAY_TEST_MAIN(TestClass) instead of QTEST_MAIN (the test
// links Qt5::Widgets); inside the test PrivateDisplay::current() is that display, starting
// without a compositor: startCompositor()/stopCompositor() switch one on and off while the
// application runs (Qt follows the change of the _NET_WM_CM_S0 selection owner).
//
// A window manager on the display (startWindowManager): openbox, or xfwm4 with its own compositor
// (the default of its desktop) or without, each run as a user's session runs it. Tests of what a desktop
// does to a window (stacking, frames, iconic state, full screen) start one; the suite's shared
// display never has one.
//
// Everything started is stopped by stop() or the destructor, and ends with the test process
// however that ends.
#include "BoundProcess.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QVector>

struct xcb_connection_t;

class PrivateDisplay {
public:
    enum Compositor { NoCompositor, WithCompositor };
    enum WindowManager { NoWindowManager, Openbox, Xfwm4Compositor, Xfwm4 };

    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay &) = delete;
    PrivateDisplay &operator=(const PrivateDisplay &) = delete;

    // Starts Xvfb and waits until it accepts connections; with WithCompositor also xcompmgr.
    bool start(Compositor compositor = NoCompositor);
    void stop();
    bool isRunning() const { return m_connection != nullptr; }
    QString error() const { return m_error; }

    // Starts xcompmgr and waits until it owns the compositing selection.
    bool startCompositor();
    // Stops xcompmgr and waits until the selection is free again.
    void stopCompositor();
    bool isCompositorRunning() const;

    // Starts the window manager and waits until it manages the screen (and, for xfwm4, until its
    // compositor owns the compositing selection). One at a time; xcompmgr must not run beside xfwm4.
    bool startWindowManager(WindowManager manager);
    // xfwm4 only: switches its own compositor on or off as a user does in its settings, and waits
    // until the compositing selection follows.
    bool setWindowManagerCompositing(bool on);
    // Stops the window manager (and xfwm4's private session bus) and waits until it let go.
    void stopWindowManager();
    bool isWindowManagerRunning() const;

    // The processes running for the display now: the server, compositor, window manager, bus.
    QVector<qint64> processIds() const;

    QString name() const; // ":<n>"
    QSize screenSize() const { return {1280, 1024}; }
    // The system environment with DISPLAY set to this display and Qt on xcb.
    QProcessEnvironment environment() const;
    // Sets DISPLAY and QT_QPA_PLATFORM in this process (for children started afterwards);
    // the previous values come back on stop().
    void exportToEnvironment();

    // A click of this display's own pointer at point of window (window coordinates), through
    // xdotool; the suite's shared pointer is never touched.
    bool clickAt(quint64 window, const QPoint &point) const;

    // The screen's pixels (whole screen by default), read from the server.
    QImage grab(const QRect &area = {}) const;
    // The pixels of area (window coordinates) of window's own contents: what it drew, whatever a
    // compositor has shown of it yet. Null when area is not inside the window.
    QImage grabWindow(quint64 window, const QRect &area) const;

    // The display KX_PRIVATE_DISPLAY_TEST_MAIN started, or null.
    static PrivateDisplay *current();
    static void setCurrent(PrivateDisplay *display);

private:
    QImage readImage(quint32 drawable, const QRect &rect) const;
    // owner: the process that takes the selection (xcompmgr, or xfwm4 for its own compositor).
    bool waitForCompositor(bool running, const QProcess &owner);
    bool waitForWindowManager(bool running);
    void restoreEnvironment();

    BoundProcess m_server;
    BoundProcess m_compositor;
    BoundProcess m_windowManager;
    BoundProcess m_sessionBus;                // xfwm4 reads its settings through xfconf, which needs a session bus
    QProcessEnvironment m_sessionEnvironment; // the display's, with that bus
    WindowManager m_manager = NoWindowManager;
    xcb_connection_t *m_connection = nullptr;
    quint32 m_compositeProbe = 0; // an off-screen window that shows when the screen is redirected
    int m_number = -1;
    QString m_error;
    bool m_exported = false;
    QByteArray m_savedDisplay;
    QByteArray m_savedPlatform;
    bool m_hadDisplay = false;
    bool m_hadPlatform = false;
};

#ifdef QT_WIDGETS_LIB
#include "WindowWait.h"

#include <QApplication>
#include <QtTest>

#include <QWidget>
#include <memory>

// A frameless window of one colour over the whole private display: a known backdrop for reading
// shadows and translucent parts back from the screen.
inline std::unique_ptr<QWidget> showBackdrop(const QColor &colour) {
    auto backdrop = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    backdrop->setAutoFillBackground(true);
    QPalette palette = backdrop->palette();
    palette.setColor(QPalette::Window, colour);
    backdrop->setPalette(palette);
    backdrop->setGeometry(QRect(QPoint(0, 0), PrivateDisplay::current()->screenSize()));
    backdrop->show();
    return waitForExposed(backdrop.get()) ? std::move(backdrop) : nullptr;
}

// QTEST_MAIN for tests whose widgets live on a private display without a compositor.
#define KX_PRIVATE_DISPLAY_TEST_MAIN(TestObject)                                                                       \
    int main(int argc, char *argv[]) {                                                                                 \
        PrivateDisplay display;                                                                                        \
        if (!display.start()) {                                                                                        \
            qCritical("private display: %s", qPrintable(display.error()));                                             \
            return 1;                                                                                                  \
        }                                                                                                              \
        display.exportToEnvironment();                                                                                 \
        PrivateDisplay::setCurrent(&display);                                                                          \
        int result = 0;                                                                                                \
        {                                                                                                              \
            QApplication app(argc, argv);                                                                              \
            app.setAttribute(Qt::AA_Use96Dpi, true);                                                                   \
            QTEST_SET_MAIN_SOURCE_PATH                                                                                 \
            TestObject tc;                                                                                             \
            result = QTest::qExec(&tc, argc, argv);                                                                    \
        }                                                                                                              \
        PrivateDisplay::setCurrent(nullptr);                                                                           \
        return result;                                                                                                 \
    }
#endif
