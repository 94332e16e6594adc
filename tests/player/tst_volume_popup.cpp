// The volume popup on an X server of the test's own, without a window manager: with and without a
// compositing manager and as one stops or starts while it is open, beside the slider the window
// beneath shows, never a black box; and it closes once the pointer leaves it, whether or not it
// was ever activated.
#include "PrivateDisplay.h"
#include "VolumeSlider.h"
#include "WindowWait.h"

#include <QCursor>
#include <QPalette>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

namespace {
const QRect kBeneath(100, 100, 400, 400);
const QPoint kPopupAt(200, 150);
// Over the slider, inside the popup's shape with or without a compositing manager.
const QPoint kOnTheSlider = kPopupAt + QPoint(65, 100);
const QPoint kAway(20, 900);

bool near(QRgb seen, const QColor &expected) {
    const int tolerance = 12;
    return qAbs(qRed(seen) - expected.red()) <= tolerance && qAbs(qGreen(seen) - expected.green()) <= tolerance &&
           qAbs(qBlue(seen) - expected.blue()) <= tolerance;
}
} // namespace

class TestVolumePopup : public QObject {
    Q_OBJECT
private slots:
    void besideTheSliderTheDesktopShows_data() {
        QTest::addColumn<bool>("compositorAtOpen");
        QTest::newRow("no compositor, then one") << false;
        QTest::newRow("compositor, then none") << true;
    }
    void besideTheSliderTheDesktopShows() {
        QFETCH(bool, compositorAtOpen);
        PrivateDisplay *display = PrivateDisplay::current();
        if (compositorAtOpen)
            QVERIFY2(display->startCompositor(), qPrintable(display->error()));

        QWidget beneath(nullptr, Qt::FramelessWindowHint);
        beneath.setAutoFillBackground(true);
        QPalette palette = beneath.palette();
        palette.setColor(QPalette::Window, Qt::red);
        beneath.setPalette(palette);
        beneath.setGeometry(kBeneath);
        beneath.show();
        QVERIFY(waitForExposed(&beneath));

        // The popup closes itself once it is not the active window: it is the only one asking.
        QPointer<VolumeSlider> popup = new VolumeSlider;
        popup->move(kPopupAt);
        popup->show();
        popup->activateWindow();
        QVERIFY(waitForExposed(popup));
        WAIT_VERIFY(popup && popup->isActiveWindow(), 30000);
        const QRect slider = popup->findChild<QSlider *>(QStringLiteral("verticalSlider"))->geometry();
        const QPoint left = kPopupAt + QPoint(slider.x() / 2, popup->height() / 2);
        const QPoint corner = kPopupAt + slider.topLeft() + QPoint(1, 1);
        const QPoint middle = kPopupAt + QPoint(slider.center().x(), popup->height() / 2 + 40);
        auto pixel = [display](QPoint at) { return display->grab(QRect(at, QSize(1, 1))).pixel(0, 0); };
        auto looksRight = [&] {
            return popup && near(pixel(left), Qt::red) && near(pixel(corner), Qt::red) &&
                   !near(pixel(middle), Qt::red) && !near(pixel(middle), Qt::black);
        };
        WAIT_VERIFY2(looksRight(), QColor(pixel(left)).name(), 30000);

        if (compositorAtOpen)
            display->stopCompositor();
        else
            QVERIFY2(display->startCompositor(), qPrintable(display->error()));
        WAIT_VERIFY2(looksRight(), QColor(pixel(left)).name(), 30000);
        QVERIFY(popup);
        delete popup;
        if (display->isCompositorRunning())
            display->stopCompositor();
    }

    void closesOnceThePointerLeaves_data() {
        QTest::addColumn<bool>("activated");
        QTest::newRow("never activated") << false;
        QTest::newRow("activated") << true;
    }
    void closesOnceThePointerLeaves() {
        QFETCH(bool, activated);
        QCursor::setPos(kAway);
        QPointer<VolumeSlider> popup = new VolumeSlider;
        popup->setAttribute(Qt::WA_ShowWithoutActivating, !activated);
        popup->move(kPopupAt);
        popup->show();
        QVERIFY(waitForExposed(popup));
        if (activated) {
            popup->activateWindow();
            WAIT_VERIFY(popup && popup->isActiveWindow(), kWindowWaitMs);
        }
        QCursor::setPos(kOnTheSlider);
        WAIT_VERIFY(popup && popup->underMouse(), kWindowWaitMs);
        QVERIFY(activated || !popup->isActiveWindow());
        QCursor::setPos(kAway);
        WAIT_VERIFY(popup.isNull(), kWindowWaitMs);
    }

    void closesWhenThePointerGoesFromItsButtonElsewhere() {
        // Opened by a click on its button and never activated: the pointer leaving the button for
        // anywhere but the popup leaves the popup; resting on the button keeps it for the button's
        // next click.
        QPushButton button(nullptr);
        button.setWindowFlags(Qt::FramelessWindowHint);
        button.setGeometry(QRect(kPopupAt + QPoint(93, 208), QSize(58, 68)));
        button.show();
        QVERIFY(waitForExposed(&button));
        QCursor::setPos(button.geometry().center());
        QPointer<VolumeSlider> popup = new VolumeSlider;
        popup->setAttribute(Qt::WA_ShowWithoutActivating);
        popup->move(kPopupAt);
        popup->setAnchor(&button);
        popup->show();
        QVERIFY(waitForExposed(popup));
        QVERIFY(!popup->isActiveWindow());
        QCursor::setPos(kAway);
        WAIT_VERIFY(popup.isNull(), kWindowWaitMs);
    }
};

KX_PRIVATE_DISPLAY_TEST_MAIN(TestVolumePopup)
#include "tst_volume_popup.moc"
