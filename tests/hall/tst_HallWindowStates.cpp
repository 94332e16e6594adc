// The hall's window on a real X server, with and without a window manager: what the user made of
// it (shown beneath a game, minimised, hidden) outlives a compositing manager that starts and
// stops, and the tray or a second start brings it back mapped and in front, whatever left it off
// the screen.
#include "CompositorWatch.h"
#include "HallWorld.h"
#include "MorvLudoraEx.h"
#include "NativeWindowProbe.h"
#include "PrivateDisplay.h"
#include "TestWait.h"
#include "XWindowRequests.h"

#include <QX11Info>
#include <QtTest>

#include <cstdlib>
#include <memory>
#include <utility>
#include <xcb/xcb.h>

namespace {

constexpr quint32 kSecondInstance = 1025;
// WM_STATE's values; 0 where a window manager has set none.
constexpr quint32 kNormalState = 1;
constexpr quint32 kIconicState = 3;

// The window's WM_STATE as a window manager set it; 0 for none.
quint32 wmStateOf(WId window) {
    xcb_connection_t *c = QX11Info::connection();
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 8, "WM_STATE"), nullptr);
    if (!atom)
        return 0;
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, xcb_window_t(window), atom->atom, atom->atom, 0, 1), nullptr);
    free(atom);
    quint32 state = 0;
    if (reply && xcb_get_property_value_length(reply) >= 4)
        state = *static_cast<const quint32 *>(xcb_get_property_value(reply));
    free(reply);
    return state;
}

bool isAbove(const QWidget &upper, const QWidget &lower) {
    const int upperPlace = stackPlaceOf(upper.winId());
    return upperPlace >= 0 && upperPlace > stackPlaceOf(lower.winId());
}

QString describe(const QWidget &hall) {
    return QStringLiteral("window %1, WM_STATE %2, %3, place %4")
        .arg(hall.winId())
        .arg(wmStateOf(hall.winId()))
        .arg(NativeWindowProbe::isMapped(hall.winId()) ? QStringLiteral("mapped") : QStringLiteral("unmapped"))
        .arg(stackPlaceOf(hall.winId()));
}

} // namespace

class tst_HallWindowStates : public QObject {
    Q_OBJECT

    std::unique_ptr<HallWorld> m_world;
    std::unique_ptr<MorvLudoraEx> m_hall;
    std::unique_ptr<QWidget> m_game;

    // The hall, and a window standing for the running game shown over it.
    bool showHallUnderAGame(PrivateDisplay::WindowManager manager) {
        PrivateDisplay *display = PrivateDisplay::current();
        if (manager == PrivateDisplay::NoWindowManager)
            display->stopWindowManager();
        else if (!display->startWindowManager(manager))
            return false;
        m_hall = std::make_unique<MorvLudoraEx>(nullptr, m_world->programDir());
        m_hall->move(50, 60);
        m_hall->show();
        if (!waitForExposed(m_hall.get()))
            return false;
        m_game = std::make_unique<QWidget>();
        m_game->setWindowTitle(QStringLiteral("game"));
        m_game->setGeometry(200, 200, 640, 480);
        m_game->show();
        return waitForExposed(m_game.get()) &&
               QTest::qWaitFor([this] { return isAbove(*m_game, *m_hall); }, kWindowWaitMs);
    }

    // Leaves the hall as the user would: beneath the game, minimised or hidden in the tray.
    bool putHall(const QString &state, bool managed) {
        if (state == QLatin1String("minimised")) {
            m_hall->showMinimized();
            // Only a window manager takes the window off the screen.
            return !managed || QTest::qWaitFor(
                                   [this] {
                                       return wmStateOf(m_hall->winId()) == kIconicState &&
                                              !NativeWindowProbe::isMapped(m_hall->winId());
                                   },
                                   kWindowWaitMs);
        }
        if (state == QLatin1String("hidden")) {
            m_hall->hide();
            // Withdrawn: a window manager lets go of it too.
            return QTest::qWaitFor(
                [this] { return !NativeWindowProbe::isMapped(m_hall->winId()) && wmStateOf(m_hall->winId()) == 0; },
                kWindowWaitMs);
        }
        if (state == QLatin1String("unmapped by another client")) {
            // What a window manager that goes away can leave: Qt still counts the window shown.
            return unmapWindow(m_hall->winId()) &&
                   QTest::qWaitFor([this] { return !NativeWindowProbe::isMapped(m_hall->winId()); }, kWindowWaitMs);
        }
        return true;
    }

private slots:
    void initTestCase() {
        m_world = std::make_unique<HallWorld>();
        QVERIFY(m_world->start());
        m_world->writeSettings();
        // No emulator here: the machine's stop the shown hall asks for ends after the test, so
        // no hall of the test starts it (and reports its failure in a modal message).
        m_world->writeControl("[Morv_NetFxInstalled]\nresult=1\n"
                              "[Morv_ShutdownVm]\ndelay=600000\n");
        QVERIFY(m_world->service().setFault(QStringLiteral("/version/ajaxGetUpgradeInfo"), {500, -1, 0, false, 0}));
    }
    void cleanup() {
        m_game.reset();
        m_hall.reset();
        PrivateDisplay::current()->stopCompositor();
    }
    void cleanupTestCase() {
        PrivateDisplay::current()->stopWindowManager();
        m_world.reset();
    }

    void keepsItsWindowAsTheCompositorComesAndGoes_data() {
        QTest::addColumn<int>("manager");
        QTest::addColumn<QString>("state");
        for (const auto &manager : {std::make_pair(PrivateDisplay::NoWindowManager, "plain X"),
                                    std::make_pair(PrivateDisplay::Openbox, "openbox")}) {
            for (const char *state : {"beneath the game", "minimised", "hidden"})
                QTest::addRow("%s, %s", manager.second, state) << int(manager.first) << QString::fromLatin1(state);
        }
    }
    void keepsItsWindowAsTheCompositorComesAndGoes() {
        QFETCH(int, manager);
        QFETCH(QString, state);
        PrivateDisplay *display = PrivateDisplay::current();
        QVERIFY2(showHallUnderAGame(PrivateDisplay::WindowManager(manager)), qPrintable(display->error()));
        QVERIFY2(putHall(state, manager != PrivateDisplay::NoWindowManager), qPrintable(describe(*m_hall)));
        const WId window = m_hall->winId();
        const bool mapped = NativeWindowProbe::isMapped(window);
        const quint32 wmState = wmStateOf(window);
        QCOMPARE(wmState, manager == PrivateDisplay::NoWindowManager ? 0u
                          : state == QLatin1String("minimised")      ? kIconicState
                          : state == QLatin1String("hidden")         ? 0u
                                                                     : kNormalState);
        const bool wasVisible = m_hall->isVisible();
        const bool wasMinimised = m_hall->isMinimized();
        for (const bool compositing : {true, false}) {
            if (compositing)
                QVERIFY2(display->startCompositor(), qPrintable(display->error()));
            else
                display->stopCompositor();
            WAIT_COMPARE(CompositorWatch::instance()->isCompositing(), compositing, kWindowWaitMs);
            const QString seen = describe(*m_hall);
            QVERIFY2(m_hall->winId() == window, qPrintable(seen));
            QVERIFY2(NativeWindowProbe::isMapped(window) == mapped, qPrintable(seen));
            QVERIFY2(wmStateOf(window) == wmState, qPrintable(seen));
            if (mapped)
                QVERIFY2(isAbove(*m_game, *m_hall), qPrintable(seen));
            QCOMPARE(m_hall->isVisible(), wasVisible);
            QCOMPARE(m_hall->isMinimized(), wasMinimised);
        }
    }

    void comesBackMappedAndInFront_data() {
        QTest::addColumn<int>("manager");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("secondStart");
        const QStringList states{QStringLiteral("hidden"), QStringLiteral("minimised"),
                                 QStringLiteral("unmapped by another client")};
        for (const auto &manager : {std::make_pair(PrivateDisplay::NoWindowManager, "plain X"),
                                    std::make_pair(PrivateDisplay::Openbox, "openbox")}) {
            for (const QString &state : states) {
                QTest::addRow("%s, %s, tray click", manager.second, qPrintable(state))
                    << int(manager.first) << state << false;
                QTest::addRow("%s, %s, second start", manager.second, qPrintable(state))
                    << int(manager.first) << state << true;
            }
        }
    }
    void comesBackMappedAndInFront() {
        QFETCH(int, manager);
        QFETCH(QString, state);
        QFETCH(bool, secondStart);
        QVERIFY2(showHallUnderAGame(PrivateDisplay::WindowManager(manager)),
                 qPrintable(PrivateDisplay::current()->error()));
        QVERIFY2(putHall(state, manager != PrivateDisplay::NoWindowManager), qPrintable(describe(*m_hall)));
        if (secondStart)
            m_hall->nativeMessage(kSecondInstance, 0, 0);
        else
            m_hall->iconIsActived(QSystemTrayIcon::Trigger);
        const bool inFront =
            QTest::qWaitFor([this] { return isViewable(m_hall->winId()) && isAbove(*m_hall, *m_game); }, kWindowWaitMs);
        QVERIFY2(inFront, qPrintable(QStringLiteral("hall viewable above the game; %1, game at %2")
                                         .arg(describe(*m_hall))
                                         .arg(stackPlaceOf(m_game->winId()))));
        if (manager != PrivateDisplay::NoWindowManager)
            WAIT_COMPARE(wmStateOf(m_hall->winId()), kNormalState, kWindowWaitMs);
        // Qt learns of it from the window manager's WM_STATE.
        WAIT_VERIFY(!m_hall->isMinimized(), kWindowWaitMs);
    }
};

KX_PRIVATE_DISPLAY_TEST_MAIN(tst_HallWindowStates)
#include "tst_HallWindowStates.moc"
