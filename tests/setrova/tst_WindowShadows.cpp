// The installer's and the uninstaller's windows on a private X display over a green backdrop:
// without a compositing manager nothing but the body shows (the backdrop right beside it), with
// one the skin's shadow darkens the backdrop around the body, translucent, never black, also
// when the compositor starts or stops while the window is open, or another program restacks the
// window.
#include "PrivateDisplay.h"
#include "TestEnvironment.h"
#include "WindowWait.h"
#include "XWindowRequests.h"

#include "ShadowedWindows.h"

#include <skin/SkinShadow.h>

#include <QScopeGuard>
#include <QWidget>
#include <QX11Info>
#include <QtTest>
#include <memory>
#include <xcb/xcb.h>

namespace {

const QColor kBackdrop(40, 200, 60);

// What the screen shows around body: "" when it is right, else the first pixel that is not.
QString edgesLookWrong(const QImage &screen, const QRect &body, bool shadowed) {
    // Beside the middle of each edge, 3 pixels out: in the shadow's darkest part.
    const QPoint beside[] = {{body.left() - 3, body.center().y()},
                             {body.right() + 3, body.center().y()},
                             {body.center().x(), body.top() - 3},
                             {body.center().x(), body.bottom() + 3}};
    for (const QPoint &p : beside) {
        const QColor c = screen.pixelColor(p);
        const QString where = QStringLiteral("%1,%2: %3").arg(p.x()).arg(p.y()).arg(c.name());
        // The backdrop, darkened: neither untouched nor black.
        const bool darkened =
            c.green() < kBackdrop.green() - 10 && c.green() > 60 && c.green() > c.red() && c.green() > c.blue();
        if (shadowed ? !darkened : c != kBackdrop)
            return where;
    }
    // Beyond the shadow the backdrop is untouched, and the body is the window's own.
    if (screen.pixelColor(body.left() - 30, body.center().y()) != kBackdrop)
        return QStringLiteral("beyond the shadow");
    if (screen.pixelColor(body.left() + 5, body.center().y()) == kBackdrop)
        return QStringLiteral("the body");
    return {};
}

} // namespace

class TestWindowShadows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void shadows_data();
    void shadows();
    void followsTheCompositor_data();
    void followsTheCompositor();
    void followsARestackOfItsWindow();
    void followsAWindowPutBetween();

private:
    std::unique_ptr<TestSystemRoot> m_root;
    std::unique_ptr<QWidget> m_backdrop;
};

void TestWindowShadows::initTestCase() {
    m_root = std::make_unique<TestSystemRoot>();
    m_backdrop = showBackdrop(kBackdrop);
    QVERIFY(m_backdrop);
}

void TestWindowShadows::shadows_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("compositor");
    for (const char *program : {"Setrova", "Uninstall"}) {
        QTest::addRow("%s without a compositor", program) << program << false;
        QTest::addRow("%s with a compositor", program) << program << true;
    }
}

void TestWindowShadows::shadows() {
    QFETCH(QString, program);
    QFETCH(bool, compositor);
    PrivateDisplay *display = PrivateDisplay::current();
    if (compositor)
        QVERIFY2(display->startCompositor(), qPrintable(display->error()));
    const auto stopCompositor = qScopeGuard([display] { display->stopCompositor(); });
    // Qt learns of the change from the server's events.
    WAIT_COMPARE(skin::SkinShadow::compositing(), compositor, kWindowWaitMs);
    const auto window = makeShadowedWindow(program);
    QVERIFY(window);
    QVERIFY(window->shadow());
    window->show();
    QVERIFY(waitForExposed(window.get()));
    // Centred on the screen once shown.
    const QPoint centred = QRect(QPoint(0, 0), display->screenSize()).center() - QPoint(720 / 2, 420 / 2);
    WAIT_COMPARE(window->pos(), centred, kWindowWaitMs);
    const QRect body = window->geometry();
    QCOMPARE(body.size(), QSize(720, 420));
    QCOMPARE(bool(window->shadow()->window()), compositor);

    // The compositor draws what it is given when it gets to it.
    WAIT_COMPARE(edgesLookWrong(display->grab(), body, compositor), QString(), kWindowWaitMs);
    if (!compositor)
        return;
    // A shadow, not a frame: lighter with every step away from the body, to nothing.
    const QImage screen = display->grab();
    QString ramp;
    for (int out = 1; out <= 19; out += 2)
        ramp += QString::number(screen.pixelColor(body.left() - out, body.center().y()).green()) + QLatin1Char(' ');
    for (int out = 1; out + 2 <= 19; out += 2) {
        const int nearer = screen.pixelColor(body.left() - out, body.center().y()).green();
        const int further = screen.pixelColor(body.left() - out - 2, body.center().y()).green();
        QVERIFY2(further > nearer, qPrintable(ramp));
    }
}

void TestWindowShadows::followsTheCompositor_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("compositorAtFirst");
    for (const char *program : {"Setrova", "Uninstall"}) {
        QTest::addRow("%s opened without a compositor", program) << program << false;
        QTest::addRow("%s opened with a compositor", program) << program << true;
    }
}

void TestWindowShadows::followsTheCompositor() {
    QFETCH(QString, program);
    QFETCH(bool, compositorAtFirst);
    PrivateDisplay *display = PrivateDisplay::current();
    if (compositorAtFirst)
        QVERIFY2(display->startCompositor(), qPrintable(display->error()));
    const auto stopCompositor = qScopeGuard([display] { display->stopCompositor(); });
    WAIT_COMPARE(skin::SkinShadow::compositing(), compositorAtFirst, kWindowWaitMs);
    const auto window = makeShadowedWindow(program);
    QVERIFY(window);
    window->show();
    QVERIFY(waitForExposed(window.get()));
    WAIT_COMPARE(edgesLookWrong(display->grab(), window->geometry(), compositorAtFirst), QString(), kWindowWaitMs);

    // The compositor goes or comes while the window is open; then the window moves.
    if (compositorAtFirst)
        display->stopCompositor();
    else
        QVERIFY2(display->startCompositor(), qPrintable(display->error()));
    WAIT_COMPARE(skin::SkinShadow::compositing(), !compositorAtFirst, kWindowWaitMs);
    WAIT_COMPARE(edgesLookWrong(display->grab(), window->geometry(), !compositorAtFirst), QString(), kWindowWaitMs);
    window->move(window->pos() + QPoint(40, 30));
    WAIT_COMPARE(edgesLookWrong(display->grab(), window->geometry(), !compositorAtFirst), QString(), kWindowWaitMs);
}

// A window manager restacks the window it manages (xfwm4 restacks them all when its compositor
// comes back): with the backdrop raised above both and the body raised above it again, the body
// keeps its shadow.
void TestWindowShadows::followsARestackOfItsWindow() {
    PrivateDisplay *display = PrivateDisplay::current();
    QVERIFY2(display->startCompositor(), qPrintable(display->error()));
    const auto stopCompositor = qScopeGuard([display] { display->stopCompositor(); });
    WAIT_VERIFY(skin::SkinShadow::compositing(), kWindowWaitMs);
    const auto window = makeShadowedWindow(QStringLiteral("Setrova"));
    QVERIFY(window);
    window->show();
    QVERIFY(waitForExposed(window.get()));
    WAIT_COMPARE(edgesLookWrong(display->grab(), window->geometry(), true), QString(), 30000);

    xcb_connection_t *c = QX11Info::connection();
    const uint32_t top = XCB_STACK_MODE_ABOVE;
    for (const QWidget *raised : {m_backdrop.get(), static_cast<QWidget *>(window.get())})
        xcb_configure_window(c, xcb_window_t(raised->winId()), XCB_CONFIG_WINDOW_STACK_MODE, &top);
    xcb_flush(c);
    WAIT_COMPARE(edgesLookWrong(display->grab(), window->geometry(), true), QString(), 30000);
}

// A window manager puts another window right beneath the body, above its shadow (xfwm4 restacks
// the windows beneath when its compositor comes back, and may do so after the shadow came): the
// shadow goes beneath that window again.
void TestWindowShadows::followsAWindowPutBetween() {
    PrivateDisplay *display = PrivateDisplay::current();
    QVERIFY2(display->startCompositor(), qPrintable(display->error()));
    const auto stopCompositor = qScopeGuard([display] { display->stopCompositor(); });
    WAIT_VERIFY(skin::SkinShadow::compositing(), kWindowWaitMs);
    const auto window = makeShadowedWindow(QStringLiteral("Setrova"));
    QVERIFY(window);
    window->show();
    QVERIFY(waitForExposed(window.get()));
    WAIT_COMPARE(edgesLookWrong(display->grab(), window->geometry(), true), QString(), 30000);

    xcb_connection_t *c = QX11Info::connection();
    const uint32_t beneathTheBody[] = {uint32_t(window->winId()), XCB_STACK_MODE_BELOW};
    xcb_configure_window(c, xcb_window_t(m_backdrop->winId()), XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                         beneathTheBody);
    xcb_flush(c);
    // The screen may still show the stack from before the move for a look or two, so the
    // stack comes first.
    WAIT_COMPARE(stackPlaceOf(window->shadow()->window()->winId()) + 1, stackPlaceOf(window->winId()), 30000);
    WAIT_COMPARE(edgesLookWrong(display->grab(), window->geometry(), true), QString(), 30000);
}

KX_PRIVATE_DISPLAY_TEST_MAIN(TestWindowShadows)
#include "tst_WindowShadows.moc"
