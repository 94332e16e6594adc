// The player under a window manager, on an X server of the test's own: a relaunch brings back a
// player that was minimised with its own button, with its game showing in it, and the window
// manager's full screen lays the game and the bars out for the size it imposes, and back to the
// view's whole size however often, leaving no notice of the keys that asked for it on the game.
#include "EmulatorSession.h"
#include "GamePlayer.h"
#include "NativeWindowProbe.h"
#include "PlayerTestMain.h"
#include "PrivateDisplay.h"
#include "WindowWait.h"

#include <win/WindowDirectory.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTemporaryDir>
#include <QX11Info>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <xcb/xcb.h>

namespace {

const char *const kDragonRider = "com.kestrix.sample.dragonrider";

xcb_atom_t atom(const char *name) {
    xcb_connection_t *c = QX11Info::connection();
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}

// WM_STATE as the window manager sets it: 1 Normal, 3 Iconic, 0 none (withdrawn).
uint32_t wmState(QWidget *window) {
    xcb_connection_t *c = QX11Info::connection();
    const xcb_atom_t state = atom("WM_STATE");
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, xcb_window_t(window->winId()), state, state, 0, 2), nullptr);
    uint32_t value = 0;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        value = static_cast<const uint32_t *>(xcb_get_property_value(reply))[0];
    free(reply);
    return value;
}

// A request to the window manager about window, as a taskbar or a desktop's key sends it.
void askWindowManager(QWidget *window, const char *type, std::initializer_list<uint32_t> data) {
    xcb_connection_t *c = QX11Info::connection();
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = atom(type);
    std::copy(data.begin(), data.end(), event.data.data32);
    xcb_send_event(c, 0, xcb_window_t(QX11Info::appRootWindow()),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

// _NET_WM_STATE add (1) or remove (0) of one or two states, from a pager (2).
void requestState(QWidget *window, bool on, const QByteArrayList &states) {
    askWindowManager(window, "_NET_WM_STATE",
                     {on ? 1u : 0u, atom(states.value(0).constData()),
                      states.size() > 1 ? atom(states.value(1).constData()) : 0u, 2u});
}

// The front end lies in window and is on the screen there.
bool showsTheGameIn(QWidget *window) {
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t frontEnd = xcb_window_t(EmulatorSession::frontEndNativeId());
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, frontEnd), nullptr);
    const bool inside = tree && tree->parent == xcb_window_t(window->winId());
    free(tree);
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, frontEnd), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    free(attributes);
    return inside && viewable;
}

// The front end offers itself to the player: a game is in front.
bool frontEndOffered() {
    const win::WindowHandle handle = win::WindowDirectory::findByTitle(EmulatorWindow::title());
    const auto entry = handle ? win::WindowDirectory::entry(handle) : std::nullopt;
    return entry && entry->visible;
}

// A click on the window's taskbar button.
void clickTaskbarButton(QWidget *window) {
    askWindowManager(window, "_NET_ACTIVE_WINDOW", {2u, XCB_CURRENT_TIME, 0u});
}

} // namespace

class TestPlayerUnderWindowManager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void relaunchBringsBackAMinimisedPlayer_data();
    void relaunchBringsBackAMinimisedPlayer();
    void closedWhileMinimisedComesBackWithItsGame_data();
    void closedWhileMinimisedComesBackWithItsGame();
    void windowManagersSizeLaysTheGameOut_data();
    void windowManagersSizeLaysTheGameOut();
    void fullScreenKeyLeavesNoKeyNotice_data();
    void fullScreenKeyLeavesNoKeyNotice();
    void fullScreenRoundTripsKeepTheView_data();
    void fullScreenRoundTripsKeepTheView();

private:
    template <typename T> T *child(const char *name) const { return m_player->findChild<T *>(QLatin1String(name)); }
    bool startManager(PrivateDisplay::WindowManager manager);
    bool hostsAFrontEnd() const {
        const QList<QWidget *> children = m_player->findChildren<QWidget *>();
        return std::any_of(children.begin(), children.end(),
                           [](QWidget *w) { return qstrcmp(w->metaObject()->className(), "QWindowContainer") == 0; });
    }

    EmulatorSession m_emulator;
    std::unique_ptr<GamePlayer> m_player;
    PrivateDisplay::WindowManager m_manager = PrivateDisplay::NoWindowManager;
};

bool TestPlayerUnderWindowManager::startManager(PrivateDisplay::WindowManager manager) {
    PrivateDisplay *display = PrivateDisplay::current();
    if (m_manager == manager)
        return true;
    m_player.reset();
    display->stopWindowManager();
    m_manager = PrivateDisplay::NoWindowManager;
    if (!display->startWindowManager(manager))
        return false;
    m_manager = manager;
    m_player.reset(new GamePlayer(nullptr, QStringLiteral("驭龙骑士")));
    m_player->show();
    return QTest::qWaitFor([this] { return wmState(m_player.get()) == 1; }, kWindowWaitMs);
}

void TestPlayerUnderWindowManager::initTestCase() {
    QString error;
    QVERIFY2(m_emulator.install(&error), qPrintable(error));
    QVERIFY2(m_emulator.launchVm(&error), qPrintable(error));
    // The game comes up inside a player, as the hall launches it, never on the desktop by itself.
    m_player.reset(new GamePlayer(nullptr, QStringLiteral("驭龙骑士")));
    WAIT_VERIFY(hostsAFrontEnd(), kWindowWaitMs);
    QVERIFY2(m_emulator.launchGame(kDragonRider, &error), qPrintable(error));
}

void TestPlayerUnderWindowManager::cleanupTestCase() {
    m_player.reset();
    m_emulator.shutdownVm();
    PrivateDisplay::current()->stopWindowManager();
}

void TestPlayerUnderWindowManager::relaunchBringsBackAMinimisedPlayer_data() {
    QTest::addColumn<int>("manager");
    QTest::addColumn<bool>("restoredAndClosed");
    QTest::newRow("openbox, left minimised") << int(PrivateDisplay::Openbox) << false;
    QTest::newRow("openbox, restored and closed") << int(PrivateDisplay::Openbox) << true;
}

void TestPlayerUnderWindowManager::relaunchBringsBackAMinimisedPlayer() {
    QFETCH(int, manager);
    QFETCH(bool, restoredAndClosed);
    QVERIFY2(startManager(PrivateDisplay::WindowManager(manager)), qPrintable(PrivateDisplay::current()->error()));
    QTest::mouseClick(child<QAbstractButton>("minBtn"), Qt::LeftButton);
    WAIT_COMPARE(wmState(m_player.get()), 3u, kWindowWaitMs);
    if (restoredAndClosed) {
        // The taskbar brings it back, then the game is closed (the main window hides the player).
        clickTaskbarButton(m_player.get());
        WAIT_COMPARE(wmState(m_player.get()), 1u, kWindowWaitMs);
        m_player->hide();
        WAIT_COMPARE(wmState(m_player.get()), 0u, kWindowWaitMs);
    }
    m_player->restart(QStringLiteral("驭龙骑士"));
    WAIT_COMPARE(wmState(m_player.get()), 1u, kWindowWaitMs);
    // The keyboard is the player's, or the game's inside it.
    WAIT_VERIFY(NativeWindowProbe::hasInputFocus(quint64(m_player->winId())), kWindowWaitMs);
    // Qt learns of the window manager's change after the X server has it.
    WAIT_VERIFY(!m_player->isMinimized(), kWindowWaitMs);
}

void TestPlayerUnderWindowManager::closedWhileMinimisedComesBackWithItsGame_data() {
    QTest::addColumn<int>("manager");
    QTest::newRow("openbox") << int(PrivateDisplay::Openbox);
    QTest::newRow("xfwm4") << int(PrivateDisplay::Xfwm4);
    QTest::newRow("xfwm4 with its compositor") << int(PrivateDisplay::Xfwm4Compositor);
}

// Minimised, closed from the window manager (the game stops, the player hides), then the game
// started again: the player comes back with the game showing in it.
void TestPlayerUnderWindowManager::closedWhileMinimisedComesBackWithItsGame() {
    QFETCH(int, manager);
    QVERIFY2(startManager(PrivateDisplay::WindowManager(manager)), qPrintable(PrivateDisplay::current()->error()));
    WAIT_VERIFY(showsTheGameIn(m_player.get()), kWindowWaitMs);
    QTest::mouseClick(child<QAbstractButton>("minBtn"), Qt::LeftButton);
    WAIT_COMPARE(wmState(m_player.get()), 3u, kWindowWaitMs);

    askWindowManager(m_player.get(), "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, 2u});
    QCOMPARE(m_emulator.waitFor(6).type, 6);
    QVERIFY(!m_player->isVisible());
    WAIT_COMPARE(wmState(m_player.get()), 0u, kWindowWaitMs);
    // The home screen: the front end has withdrawn from the player.
    WAIT_VERIFY(!frontEndOffered(), kWindowWaitMs);

    QString error;
    QVERIFY2(m_emulator.launchGame(kDragonRider, &error), qPrintable(error));
    m_player->restart(QStringLiteral("驭龙骑士"));
    WAIT_COMPARE(wmState(m_player.get()), 1u, kWindowWaitMs);
    WAIT_VERIFY(NativeWindowProbe::hasInputFocus(quint64(m_player->winId())), kWindowWaitMs);
    WAIT_VERIFY(showsTheGameIn(m_player.get()), kWindowWaitMs);
}

void TestPlayerUnderWindowManager::windowManagersSizeLaysTheGameOut_data() {
    QTest::addColumn<int>("manager");
    QTest::addColumn<QByteArrayList>("states");
    QTest::newRow("openbox, full screen") << int(PrivateDisplay::Openbox) << QByteArrayList{"_NET_WM_STATE_FULLSCREEN"};
    QTest::newRow("openbox, maximised") << int(PrivateDisplay::Openbox)
                                        << QByteArrayList{"_NET_WM_STATE_MAXIMIZED_VERT",
                                                          "_NET_WM_STATE_MAXIMIZED_HORZ"};
    QTest::newRow("xfwm4, full screen") << int(PrivateDisplay::Xfwm4) << QByteArrayList{"_NET_WM_STATE_FULLSCREEN"};
    QTest::newRow("xfwm4 with its compositor, full screen")
        << int(PrivateDisplay::Xfwm4Compositor) << QByteArrayList{"_NET_WM_STATE_FULLSCREEN"};
}

void TestPlayerUnderWindowManager::windowManagersSizeLaysTheGameOut() {
    QFETCH(int, manager);
    QFETCH(QByteArrayList, states);
    QVERIFY2(startManager(PrivateDisplay::WindowManager(manager)), qPrintable(PrivateDisplay::current()->error()));
    const quint64 frontEnd = EmulatorSession::frontEndNativeId();
    // Laid out around its whole view, however the window manager placed the player.
    auto view = [frontEnd] { return NativeWindowProbe::clientSize(frontEnd).value_or(QSize()); };
    WAIT_VERIFY(!view().isEmpty() && m_player->size() == view() + QSize(62, 38) &&
                    GamePlayer::emulatorViewRect().size() == view(),
                kWindowWaitMs);
    const QSize normal = view();

    requestState(m_player.get(), true, states);
    const QSize screen = PrivateDisplay::current()->screenSize();
    const QSize largest = screen - QSize(62, 38);
    WAIT_COMPARE(m_player->size(), screen, kWindowWaitMs);
    WAIT_COMPARE(view(), largest, kWindowWaitMs);
    WAIT_COMPARE(GamePlayer::emulatorViewRect().size(), largest, kWindowWaitMs);
    WAIT_COMPARE(child<QWidget>("Sidebar")->geometry(), QRect(screen.width() - 60, 37, 60, screen.height() - 37),
                 kWindowWaitMs);

    requestState(m_player.get(), false, states);
    // Back around the same view.
    WAIT_VERIFY(view() == normal && m_player->size() == normal + QSize(62, 38), kWindowWaitMs);
    WAIT_COMPARE(child<QWidget>("Sidebar")->geometry(), QRect(normal.width() + 2, 37, 60, normal.height() + 1),
                 kWindowWaitMs);
}

void TestPlayerUnderWindowManager::fullScreenKeyLeavesNoKeyNotice_data() {
    QTest::addColumn<int>("manager");
    QTest::newRow("xfwm4") << int(PrivateDisplay::Xfwm4);
    QTest::newRow("xfwm4 with its compositor") << int(PrivateDisplay::Xfwm4Compositor);
}

// The window manager's own key, Alt+F11, into full screen and out again: the game's notice of a
// held key ("按键 Alt") goes with the keys, though the window manager took them.
void TestPlayerUnderWindowManager::fullScreenKeyLeavesNoKeyNotice() {
    QFETCH(int, manager);
    QVERIFY2(startManager(PrivateDisplay::WindowManager(manager)), qPrintable(PrivateDisplay::current()->error()));
    const quint64 frontEnd = EmulatorSession::frontEndNativeId();
    auto viewSize = [frontEnd] { return NativeWindowProbe::clientSize(frontEnd).value_or(QSize()); };
    auto laidOut = [&] {
        return !viewSize().isEmpty() && m_player->size() == viewSize() + QSize(62, 38) &&
               GamePlayer::emulatorViewRect().size() == viewSize();
    };
    WAIT_VERIFY(laidOut(), kWindowWaitMs);
    const QSize normal = viewSize();
    m_player->activateWindow();
    m_player->focusEmulatorWindow();
    WAIT_VERIFY(NativeWindowProbe::hasInputFocus(frontEnd), kWindowWaitMs);
    // Where the game shows the notice: the top right of its screen, below the status bar.
    auto noticeArea = [&] {
        const QPoint at = NativeWindowProbe::screenPosition(frontEnd).value_or(QPoint());
        return QRect(at + QPoint(viewSize().width() - 130, 34), QSize(118, 30));
    };
    auto notice = [&] { return PrivateDisplay::current()->grab(noticeArea()); };
    QImage without;
    WAIT_VERIFY(!(without = m_emulator.settledPicture(noticeArea())).isNull(), kWindowWaitMs);

    const QSize screen = PrivateDisplay::current()->screenSize();
    const int keys = m_emulator.frontEndKeys().size();
    QVERIFY(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F11")}) == 0);
    WAIT_VERIFY(m_emulator.frontEndKeys().size() > keys, kWindowWaitMs);
    WAIT_VERIFY(m_player->size() == screen && viewSize() == screen - QSize(62, 38) &&
                    GamePlayer::emulatorViewRect().size() == viewSize(),
                kWindowWaitMs);
    // Back by a request of the desktop: a second press reaches a busy window manager's full-screen
    // window unreliably, and the key the notice is about was the first press's.
    requestState(m_player.get(), false, {"_NET_WM_STATE_FULLSCREEN"});
    WAIT_VERIFY(laidOut() && viewSize() == normal, kWindowWaitMs);
    // On a failure, what differs: the whole notice, or a few pixels of the compositor's picture.
    const auto difference = [&] {
        const QImage now = notice();
        QRect where;
        int count = 0;
        for (int y = 0; y < qMin(now.height(), without.height()); ++y)
            for (int x = 0; x < qMin(now.width(), without.width()); ++x)
                if (now.pixel(x, y) != without.pixel(x, y)) {
                    ++count;
                    where |= QRect(x, y, 1, 1);
                }
        return QStringLiteral("%1 pixels differ in (%2, %3, %4 x %5)")
            .arg(count)
            .arg(where.x())
            .arg(where.y())
            .arg(where.width())
            .arg(where.height());
    };
    WAIT_VERIFY2(notice() == without, difference(), kWindowWaitMs);
}

void TestPlayerUnderWindowManager::fullScreenRoundTripsKeepTheView_data() {
    QTest::addColumn<int>("manager");
    const struct {
        const char *name;
        PrivateDisplay::WindowManager manager;
    } managers[] = {{"openbox", PrivateDisplay::Openbox},
                    {"xfwm4", PrivateDisplay::Xfwm4},
                    {"xfwm4 with its compositor", PrivateDisplay::Xfwm4Compositor}};
    // Through the window manager's requests: a busy window manager can drop the size back of a
    // switch made in quick succession by the program (the own switch's round trips are exact in
    // tst_player_window, without one).
    for (const auto &m : managers)
        QTest::addRow("%s", m.name) << int(m.manager);
}

// Full screen and back several times, asked of the window manager: the view
// comes back to exactly its configured size each time, the player exactly around it, however the
// window manager placed and moved the window meanwhile. Only the player's place is the window
// manager's to choose.
void TestPlayerUnderWindowManager::fullScreenRoundTripsKeepTheView() {
    QFETCH(int, manager);
    QVERIFY2(startManager(PrivateDisplay::WindowManager(manager)), qPrintable(PrivateDisplay::current()->error()));
    const quint64 frontEnd = EmulatorSession::frontEndNativeId();
    const QSize normal(960, 600);
    auto view = [frontEnd] { return NativeWindowProbe::clientSize(frontEnd).value_or(QSize()); };
    auto laidOutAround = [&](const QSize &size) {
        return view() == size && m_player->size() == size + QSize(62, 38) &&
               GamePlayer::emulatorViewRect().size() == size &&
               NativeWindowProbe::positionIn(frontEnd, quint64(m_player->winId())) == QPoint(1, 37);
    };
    auto switchFullScreen = [&](bool on) { requestState(m_player.get(), on, {"_NET_WM_STATE_FULLSCREEN"}); };
    // Shown and placed by the window manager, the view kept its whole size.
    WAIT_VERIFY(laidOutAround(normal), kWindowWaitMs);
    const QSize screen = PrivateDisplay::current()->screenSize();
    for (int trip = 1; trip <= 4; ++trip) {
        switchFullScreen(true);
        WAIT_VERIFY(m_player->size() == screen && laidOutAround(screen - QSize(62, 38)), kWindowWaitMs);
        switchFullScreen(false);
        WAIT_VERIFY2(laidOutAround(normal),
                     qPrintable(QStringLiteral("trip %1: view %2 x %3, player %4 x %5")
                                    .arg(trip)
                                    .arg(view().width())
                                    .arg(view().height())
                                    .arg(m_player->width())
                                    .arg(m_player->height())),
                     kWindowWaitMs);
    }
}

int main(int argc, char **argv) {
    return runPlayerTest(argc, argv, [](const QString &) { return std::make_unique<TestPlayerUnderWindowManager>(); });
}
#include "tst_player_under_wm.moc"
