// KX's shadowed windows on a real X server, read back from its screen over a coloured backdrop:
// without a compositing manager the shadow margin shows the backdrop (no black frame), with one
// it shows the translucent shadow over it, also when the manager comes or goes while a window
// is open and when the hall closes its store column. And the hall's feedback button holds its
// text inside its frame.
#include "HallWorld.h"
#include "MorvFormDialogs.h"
#include "MorvInstallDotNetDialog.h"
#include "MorvLudoraEx.h"
#include "MorvQuitDialog.h"
#include "MorvSettingsDialog.h"
#include "MorvShadowDialog.h"
#include "MorvWaitDialog.h"
#include "PrivateDisplay.h"
#include "WindowWait.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <cstdlib>
#include <functional>
#include <memory>
#include <xcb/xcb.h>

namespace {

const QColor kBackdrop(200, 120, 40);
const QColor kShadow(6, 0, 1);
// Three pixels in from the outer edge the shadow ramp has this alpha on every side.
constexpr int kProbeInset = 3;
constexpr int kProbeAlpha = 23;
constexpr int kMargin = 7;
constexpr int kTolerance = 3;

QColor throughShadow(bool compositing) {
    if (!compositing)
        return kBackdrop;
    const auto blend = [](int under, int over) {
        return (over * kProbeAlpha + under * (255 - kProbeAlpha) + 127) / 255;
    };
    return QColor(blend(kBackdrop.red(), kShadow.red()), blend(kBackdrop.green(), kShadow.green()),
                  blend(kBackdrop.blue(), kShadow.blue()));
}

bool near(const QColor &a, const QColor &b) {
    return qAbs(a.red() - b.red()) <= kTolerance && qAbs(a.green() - b.green()) <= kTolerance &&
           qAbs(a.blue() - b.blue()) <= kTolerance;
}

QString describe(const QColor &colour) {
    return QStringLiteral("(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

// One pixel of the screen: reading only the pixels looked at keeps a repeated check light.
QColor screenPixel(const QPoint &point) {
    return PrivateDisplay::current()->grab(QRect(point, QSize(1, 1))).pixelColor(0, 0);
}

// What is wrong with the screen around a window of the given frame; empty when nothing is.
QString marginFaults(const QRect &frame, bool compositing) {
    const QColor expected = throughShadow(compositing);
    const QPoint centre = frame.center();
    const QVector<QPair<QString, QPoint>> margin{
        {QStringLiteral("left"), {frame.left() + kProbeInset, centre.y()}},
        {QStringLiteral("right"), {frame.right() - kProbeInset, centre.y()}},
        {QStringLiteral("top"), {centre.x(), frame.top() + kProbeInset}},
        {QStringLiteral("bottom"), {centre.x(), frame.bottom() - kProbeInset}},
    };
    QStringList faults;
    for (const auto &probe : margin) {
        const QColor seen = screenPixel(probe.second);
        if (!near(seen, expected))
            faults << QStringLiteral("%1 margin %2 instead of %3").arg(probe.first, describe(seen), describe(expected));
    }
    // The body itself is drawn right from the margin's inner edge.
    const QColor body = screenPixel({frame.left() + kMargin, centre.y()});
    if (near(body, kBackdrop))
        faults << QStringLiteral("no body at the margin's inner edge");
    // Beyond the window the backdrop is untouched.
    const QColor outside = screenPixel({frame.right() + 2, centre.y()});
    if (outside != kBackdrop)
        faults << QStringLiteral("outside the window %1").arg(describe(outside));
    return faults.join(QStringLiteral("; "));
}

// The window's WM_TRANSIENT_FOR as the X server holds it; 0 for none.
quint32 transientFor(WId window) {
    xcb_connection_t *connection = xcb_connect(qPrintable(PrivateDisplay::current()->name()), nullptr);
    quint32 owner = 0;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, xcb_window_t(window), XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1);
    if (xcb_get_property_reply_t *reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        if (xcb_get_property_value_length(reply) == 4)
            owner = *static_cast<const quint32 *>(xcb_get_property_value(reply));
        free(reply);
    }
    xcb_disconnect(connection);
    return owner;
}

using DialogFactory = std::function<MorvShadowDialog *()>;

QMap<QString, DialogFactory> dialogFactories() {
    return {
        {QStringLiteral("message"),
         [] { return MorvFormDialogs::createMessageDialog(QStringLiteral("网络连接错误"), false); }},
        {QStringLiteral("yes/no"),
         [] { return MorvFormDialogs::createYesNoDialog(QStringLiteral("确定要卸载该游戏吗？")); }},
        {QStringLiteral("emulator update"),
         [] { return MorvFormDialogs::createEmuUpdateInfoDialog(QStringLiteral("2.1.0"), {}, {}); }},
        {QStringLiteral("quit"), [] { return new MorvQuitDialog(UserSettings()); }},
        {QStringLiteral("wait"), [] { return new MorvWaitDialog(nullptr, QString()); }},
        {QStringLiteral(".NET"), [] { return new MorvInstallDotNetDialog(nullptr, [] {}); }},
        {QStringLiteral("settings"), [] { return new MorvSettingsDialog(UserSettings()); }},
    };
}

} // namespace

class tst_ShadowOnScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_backdrop;
    std::unique_ptr<HallWorld> m_world;

    std::unique_ptr<MorvLudoraEx> shownHall() {
        auto hall = std::make_unique<MorvLudoraEx>(nullptr, m_world->programDir());
        hall->move(50, 60);
        hall->show();
        return waitForExposed(hall.get()) ? std::move(hall) : nullptr;
    }

    static bool setCompositor(bool on) {
        PrivateDisplay *display = PrivateDisplay::current();
        if (!on) {
            display->stopCompositor();
            return true;
        }
        return display->startCompositor();
    }

private slots:
    void initTestCase() {
        m_backdrop = showBackdrop(kBackdrop);
        QVERIFY(m_backdrop);

        m_world = std::make_unique<HallWorld>();
        QVERIFY(m_world->start());
        m_world->writeSettings();
        // No emulator here: the upgrade service is down, so a shown hall fetches none.
        // A shown hall first stops the machine and starts it once that is done. Without an
        // emulator that start would fail, and the hall reports a failure in a modal message,
        // which would hold up any check that waits meanwhile: the stop ends after the test, so
        // no hall of the test asks for a start. (A start that waits instead would not do: the
        // next hall's stop cancels it, and the hall then reports that as a failure.)
        m_world->writeControl("[Morv_NetFxInstalled]\nresult=1\n"
                              "[Morv_ShutdownVm]\ndelay=600000\n");
        QVERIFY(m_world->service().setFault(QStringLiteral("/version/ajaxGetUpgradeInfo"), {500, -1, 0, false, 0}));
    }
    void cleanup() { PrivateDisplay::current()->stopCompositor(); }
    void cleanupTestCase() { m_world.reset(); }

    void dialogMargin_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("compositing");
        for (const QString &kind : dialogFactories().keys()) {
            QTest::addRow("%s, plain X", qPrintable(kind)) << kind << false;
            QTest::addRow("%s, composited", qPrintable(kind)) << kind << true;
        }
    }
    void dialogMargin() {
        QFETCH(QString, kind);
        QFETCH(bool, compositing);
        QVERIFY2(setCompositor(compositing), qPrintable(PrivateDisplay::current()->error()));
        const std::unique_ptr<MorvShadowDialog> dialog(dialogFactories().value(kind)());
        dialog->move(300, 200);
        dialog->show();
        QVERIFY(waitForExposed(dialog.get()));
        WAIT_COMPARE(marginFaults(dialog->frameGeometry(), compositing), QString(), kWindowWaitMs);
    }

    // One hall for every dialog.
    void dialogsBelongToTheHall() {
        const std::unique_ptr<MorvLudoraEx> hall = shownHall();
        QVERIFY(hall);
        const auto factories = dialogFactories();
        for (auto factory = factories.cbegin(); factory != factories.cend(); ++factory) {
            std::unique_ptr<MorvShadowDialog> shown(factory.value()());
            shown->setAttribute(Qt::WA_DeleteOnClose, false);
            shown->show();
            QVERIFY(waitForExposed(shown.get()));
            // What a window manager reads: transient for the hall's window, so no taskbar entry.
            QVERIFY2(transientFor(shown->winId()) == quint32(hall->winId()), qPrintable(factory.key()));
        }
    }

    void marginFollowsTheCompositor() {
        const std::unique_ptr<MorvShadowDialog> dialog(dialogFactories().value(QStringLiteral("message"))());
        dialog->move(200, 300);
        dialog->show();
        QVERIFY(waitForExposed(dialog.get()));
        WAIT_COMPARE(marginFaults(dialog->frameGeometry(), false), QString(), kWindowWaitMs);
        QVERIFY2(setCompositor(true), qPrintable(PrivateDisplay::current()->error()));
        WAIT_COMPARE(marginFaults(dialog->frameGeometry(), true), QString(), kWindowWaitMs);
        setCompositor(false);
        WAIT_COMPARE(marginFaults(dialog->frameGeometry(), false), QString(), kWindowWaitMs);
    }

    void hallMargin_data() {
        QTest::addColumn<bool>("compositing");
        QTest::newRow("plain X") << false;
        QTest::newRow("composited") << true;
    }
    void hallMargin() {
        QFETCH(bool, compositing);
        QVERIFY2(setCompositor(compositing), qPrintable(PrivateDisplay::current()->error()));
        const std::unique_ptr<MorvLudoraEx> hall = shownHall();
        QVERIFY(hall);
        QCOMPARE(hall->size(), QSize(1174, 778));
        hall->findChild<QWidget *>("feedbackBtn")->show();
        WAIT_COMPARE(marginFaults(hall->frameGeometry(), compositing), QString(), kWindowWaitMs);
        // With the store column closed the margin moves in with the window's edge.
        hall->closeGameStore();
        QCOMPARE(hall->size(), QSize(294, 778));
        WAIT_COMPARE(marginFaults(hall->frameGeometry(), compositing), QString(), kWindowWaitMs);
    }

    // As a compositing manager comes and goes while the hall is open: its margin follows, in
    // its place, and it stays the owner of a dialog shown over it.
    void hallWindowFollowsTheCompositor() {
        const std::unique_ptr<MorvLudoraEx> hall = shownHall();
        QVERIFY(hall);
        const QPoint place = hall->frameGeometry().topLeft();
        std::unique_ptr<MorvShadowDialog> dialog(dialogFactories().value(QStringLiteral("message"))());
        dialog->move(900, 500);
        dialog->show();
        QVERIFY(waitForExposed(dialog.get()));
        for (const bool compositing : {true, false}) {
            QVERIFY2(setCompositor(compositing), qPrintable(PrivateDisplay::current()->error()));
            QCOMPARE(hall->frameGeometry().topLeft(), place);
            WAIT_COMPARE(marginFaults(hall->frameGeometry(), compositing), QString(), kWindowWaitMs);
            QCOMPARE(transientFor(dialog->winId()), quint32(hall->winId()));
        }
    }

    void feedbackButtonHoldsItsText() {
        const std::unique_ptr<MorvLudoraEx> hall = shownHall();
        QVERIFY(hall);
        auto *button = hall->findChild<QPushButton *>(QStringLiteral("feedbackBtn"));
        auto *heading = hall->findChild<QLabel *>(QStringLiteral("lb_mygame"));
        button->show();
        QCOMPARE(button->geometry(), QRect(160, 103, 111, 23));
        QVERIFY(!button->geometry().intersects(heading->geometry()));
        // Inside the 2-pixel frame, with a pixel to spare on every side.
        const QRect inside = button->rect().adjusted(3, 3, -3, -3);
        const QFontMetrics metrics(button->font());
        QVERIFY2(metrics.horizontalAdvance(button->text()) <= inside.width(),
                 qPrintable(QStringLiteral("%1 px of text in %2 px")
                                .arg(metrics.horizontalAdvance(button->text()))
                                .arg(inside.width())));
        QVERIFY2(metrics.height() <= inside.height(),
                 qPrintable(QStringLiteral("%1 px high text in %2 px").arg(metrics.height()).arg(inside.height())));
        // On screen: text is drawn, and not in the columns just inside the frame's left and right edges.
        const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
        const auto textPixels = [&](int x) {
            const QImage shot = PrivateDisplay::current()->grab(onScreen.adjusted(x, 2, x - onScreen.width() + 1, -2));
            int count = 0;
            for (int y = 0; y < shot.height(); ++y)
                count += shot.pixelColor(0, y).blue() > 120 ? 1 : 0;
            return count;
        };
        WAIT_VERIFY(textPixels(onScreen.width() / 2) > 0, kWindowWaitMs);
        QCOMPARE(textPixels(2), 0);
        QCOMPARE(textPixels(onScreen.width() - 3), 0);
    }
};

KX_PRIVATE_DISPLAY_TEST_MAIN(tst_ShadowOnScreen)
#include "tst_ShadowOnScreen.moc"
