// The installer's and the uninstaller's shadowed windows under xfwm4 with its own compositor,
// as a desktop runs them: a click meant for the body reaches it, whatever the window manager
// does with the shadow's window, the installer's message box is a dialog of its window (no
// task-bar button of its own), and the shadow lies right beneath its window again when xfwm4's
// compositor is switched off and on.
#include "PrivateDisplay.h"
#include "ShadowedWindows.h"
#include "TestEnvironment.h"
#include "WindowWait.h"
#include "XWindowRequests.h"

#include "CMessageBoxFrameWnd.h"

#include <skin/Button.h>
#include <skin/Containers.h>
#include <skin/SkinShadow.h>

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QX11Info>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// A click of the display's own pointer at point of window (window coordinates).
bool clickAt(const QWidget &window, const QPoint &point) {
    // The click is made on the display and not sent to the widget as a Qt event, so a shadow
    // window lying over the body would catch it and the test would notice.
    return PrivateDisplay::current()->clickAt(window.winId(), point);
}

// The first value of a window's property of type ATOM or WINDOW, or 0.
quint32 propertyValue(quint64 window, const char *name, xcb_atom_t type) {
    xcb_connection_t *connection = QX11Info::connection();
    // The 1 asks for an existing atom only. A name that nobody has registered gives atom 0, the
    // property request then fails with a null reply, and the result is 0.
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, quint16(strlen(name)), name), nullptr);
    if (!atom)
        return 0;
    // The length 1 counts 32-bit units, so one atom or window id is fetched. A property of another
    // type comes back with no value bytes, which the length check below turns into 0.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, xcb_window_t(window), atom->atom, type, 0, 1), nullptr);
    free(atom);
    quint32 value = 0;
    if (reply && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<const quint32 *>(xcb_get_property_value(reply));
    free(reply);
    return value;
}

quint32 atomNamed(const char *name) {
    xcb_connection_t *connection = QX11Info::connection();
    // Unlike propertyValue, this registers a missing name. The expected atom is thus not 0 while
    // the connection works, and an absent property, read as 0, cannot pass for it.
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, quint16(strlen(name)), name), nullptr);
    const quint32 value = atom ? atom->atom : 0;
    free(atom);
    return value;
}

} // namespace

class TestWindowsUnderXfwm4 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clicksReachTheBody_data();
    void clicksReachTheBody();
    void messageBoxBelongsToItsWindow();
    void shadowLiesBeneathItsWindowWhenTheCompositorReturns_data();
    void shadowLiesBeneathItsWindowWhenTheCompositorReturns();

private:
    // Made in initTestCase after the xdotool check, so a skipped run makes none, and kept until
    // the test object goes.
    std::unique_ptr<TestSystemRoot> m_root;
};

void TestWindowsUnderXfwm4::initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs xdotool");
    m_root = std::make_unique<TestSystemRoot>();
    PrivateDisplay *display = PrivateDisplay::current();
    QVERIFY2(display->startWindowManager(PrivateDisplay::Xfwm4Compositor), qPrintable(display->error()));
    // The window manager is shared by all the tests, which rely on compositing from their first
    // step, so wait until SkinShadow itself reports it.
    WAIT_VERIFY(skin::SkinShadow::compositing(), kWindowWaitMs);
}

void TestWindowsUnderXfwm4::cleanupTestCase() {
    PrivateDisplay::current()->stopWindowManager();
}

void TestWindowsUnderXfwm4::clicksReachTheBody_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("control");
    // A row's control is either userbtn, judged by the page it opens, or a skin::Option, judged by
    // its selection. Any other kind of control would leave option null in the test.
    QTest::newRow("Setrova: custom install") << "Setrova"
                                             << "userbtn";
    QTest::newRow("Setrova: the agreement") << "Setrova"
                                            << "checkbox_terms";
    QTest::newRow("Uninstall: a reason") << "Uninstall"
                                         << "4";
}

void TestWindowsUnderXfwm4::clicksReachTheBody() {
    QFETCH(QString, program);
    QFETCH(QString, control);
    const auto window = makeShadowedWindow(program);
    QVERIFY(window);
    window->show();
    QVERIFY(waitForExposed(window.get()));
    // Without a shadow window nothing could intercept the click, and the test would prove nothing.
    QVERIFY(window->shadow()->window());
    skin::Control *target = window->findControl(control);
    QVERIFY(target);
    const auto *tabs = window->findControl<skin::TabLayout>(QStringLiteral("tab_page"));
    const auto *option = dynamic_cast<skin::Option *>(target);
    // The test expects a flip, not a fixed state: an option selected at the start must end
    // unselected, and the other way round.
    const bool selectedBefore = option && option->isSelected();

    QVERIFY(clickAt(*window, target->pos().center()));
    if (control == QLatin1String("userbtn"))
        WAIT_COMPARE(tabs->currentIndex(), 1, kWindowWaitMs);
    else
        WAIT_COMPARE(option->isSelected(), !selectedBefore, kWindowWaitMs);
}

void TestWindowsUnderXfwm4::messageBoxBelongsToItsWindow() {
    const auto window = makeShadowedWindow(QStringLiteral("Setrova"));
    QVERIFY(window);
    window->show();
    QVERIFY(waitForExposed(window.get()));
    // Declared after window, so the box is destroyed first, while the window it was given still
    // exists.
    CMessageBoxFrameWnd box(InstallerEnvironment().skinZip, window.get());
    QVERIFY2(box.create(QStringLiteral("Kestrix助手提示弹窗")), qPrintable(box.error()));
    box.setMessage(QStringLiteral("安装路径不能为空！"), 3, false);
    box.show();
    QVERIFY(waitForExposed(&box));
    QCOMPARE(propertyValue(box.winId(), "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW), quint32(window->winId()));
    // The type property is a list in order of preference and only its first entry is read, so the
    // dialog type has to stand first.
    QCOMPARE(propertyValue(box.winId(), "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM), atomNamed("_NET_WM_WINDOW_TYPE_DIALOG"));
}

void TestWindowsUnderXfwm4::shadowLiesBeneathItsWindowWhenTheCompositorReturns_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("Setrova") << "Setrova";
    QTest::newRow("Uninstall") << "Uninstall";
}

void TestWindowsUnderXfwm4::shadowLiesBeneathItsWindowWhenTheCompositorReturns() {
    QFETCH(QString, program);
    PrivateDisplay *display = PrivateDisplay::current();
    // Another program's window beneath, which the shadow must not go under.
    QWidget beneath;
    beneath.setWindowTitle(QStringLiteral("beneath"));
    beneath.setGeometry(100, 100, 900, 700);
    beneath.show();
    QVERIFY(waitForExposed(&beneath));
    const auto window = makeShadowedWindow(program);
    QVERIFY(window);
    window->show();
    QVERIFY(waitForExposed(window.get()));
    // The shadow's window is looked up anew on each call, since it may be missing or another one
    // after the compositor changes; -1 stands for none.
    const auto shadowPlace = [&window] {
        const QWidget *shadow = window->shadow()->window();
        return shadow ? stackPlaceOf(shadow->winId()) : -1;
    };
    // Places must be neighbours: shadow 3 and window 4 pass, while shadow 2, other window 3 and
    // window 4 fail. Without the first check, a missing shadow (-1) would pass for a window at
    // place 0.
    const auto rightBeneath = [&] { return shadowPlace() >= 0 && shadowPlace() + 1 == stackPlaceOf(window->winId()); };
    QVERIFY(QTest::qWaitFor(rightBeneath, kWindowWaitMs));

    // Set before switching off, because a failing QVERIFY returns at once and the next row needs
    // compositing on again.
    const auto restoreCompositing = qScopeGuard([display] { display->setWindowManagerCompositing(true); });
    QVERIFY2(display->setWindowManagerCompositing(false), qPrintable(display->error()));
    // The off state has to be seen before switching on; otherwise the later wait could be met by
    // the old state, with no change noticed.
    WAIT_VERIFY(!skin::SkinShadow::compositing(), kWindowWaitMs);
    QVERIFY2(display->setWindowManagerCompositing(true), qPrintable(display->error()));
    WAIT_VERIFY(skin::SkinShadow::compositing(), kWindowWaitMs);
    // Waited for outside QVERIFY2, whose arguments have no fixed order of evaluation: the places
    // in the message are then read after the wait has ended.
    const bool beneathItsWindow = QTest::qWaitFor(rightBeneath, kWindowWaitMs);
    QVERIFY2(beneathItsWindow, qPrintable(QStringLiteral("shadow at %1, its window at %2, the other window at %3")
                                              .arg(shadowPlace())
                                              .arg(stackPlaceOf(window->winId()))
                                              .arg(stackPlaceOf(beneath.winId()))));
}

KX_PRIVATE_DISPLAY_TEST_MAIN(TestWindowsUnderXfwm4)
#include "tst_WindowsUnderXfwm4.moc"
