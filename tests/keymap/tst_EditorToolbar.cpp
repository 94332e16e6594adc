// The key-mapping editor's tool bar over its controls: whatever the user places or drags beneath
// it, a click on a button reaches the button, and a control under the tool bar's gaps still
// takes the clicks there. Clicks go through the editor's window, which finds what lies under the
// pointer as it does on screen.
#include "Cross.h"
#include "DirectionPad.h"
#include "Fire.h"
#include "KeyMappingDialog.h"
#include "OverlayTestSupport.h"
#include "Swip.h"
#include "Tap.h"
#include "Tilt.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>
#include <functional>
#include <memory>

using Placement = std::function<QWidget *(KeyMappingDialog *)>;
Q_DECLARE_METATYPE(Placement)

class tst_EditorToolbar : public QObject {
    Q_OBJECT
    std::unique_ptr<KeyMappingDialog> m_editor;

    // A press and a release at pos of the editor's window, delivered to whatever lies there.
    void clickThrough(QPoint pos) { QTest::mouseClick(m_editor->windowHandle(), Qt::LeftButton, Qt::NoModifier, pos); }
    QPoint centreOf(QWidget *w) const { return w->mapTo(m_editor.get(), w->rect().center()); }

private slots:
    void init() {
        m_editor = std::make_unique<KeyMappingDialog>();
        m_editor->setGeometry(100, 100, 1280, 800);
        m_editor->layoutToolbar();
        m_editor->show();
        QVERIFY(m_editor->windowHandle());
    }
    void cleanup() { m_editor.reset(); }

    // Tool bar of a 1280 x 800 editor: x 860 swipe, 905 tilt, 950 direction pad, 995 cross,
    // 1040 fire, 1085 清除, 1160 保存, 1235 X; y 10..39.
    void buttonsTakeTheClickOverControls_data() {
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<Placement>("place");
        const Placement tiltAtTopRight = [](KeyMappingDialog *e) {
            e->addTilt(true, QPoint(905, 213));
            Tilt *tilt = e->findChild<Tilt *>();
            OverlayTest::drag(tilt, {100, 100}, {{0, -150}, {0, -300}});
            return tilt;
        };
        QTest::newRow("保存 under a tilt panel dragged to the top right") << QByteArray("saveBtn") << tiltAtTopRight;
        QTest::newRow("X under that tilt panel") << QByteArray("cancelBtn") << tiltAtTopRight;
        QTest::newRow("清除 under that tilt panel") << QByteArray("clearBtn") << tiltAtTopRight;
        QTest::newRow("swipe under a grown aiming cross")
            << QByteArray("swipBtn") << Placement([](KeyMappingDialog *e) {
                   e->addCross(false, QPoint(836, 61), 78);
                   Cross *cross = e->findChild<Cross *>();
                   OverlayTest::drag(cross, {2, 2}, {{-50, -50}, {-100, -100}});
                   return cross;
               });
        QTest::newRow("X under a tap dragged into the corner")
            << QByteArray("cancelBtn") << Placement([](KeyMappingDialog *e) {
                   e->addTap(false, "C", QPoint(1200, 300));
                   Tap *tap = e->findChild<Tap *>();
                   OverlayTest::drag(tap, {30, 30}, {{200, -400}});
                   return tap;
               });
        QTest::newRow("fire under a tap") << QByteArray("fireBtn") << Placement([](KeyMappingDialog *e) {
            e->addTap(false, "F", QPoint(1055, 25));
            return e->findChild<Tap *>();
        });
        QTest::newRow("tilt under a direction pad") << QByteArray("tiltBtn") << Placement([](KeyMappingDialog *e) {
            e->addDirectionPad(false, QPoint(826, 0), 188);
            return e->findChild<DirectionPad *>();
        });
        QTest::newRow("direction pad under a swipe panel dragged up")
            << QByteArray("directionPadBtn") << Placement([](KeyMappingDialog *e) {
                   e->addSwip(true, QPoint(0, 213));
                   Swip *swip = e->findChild<Swip *>();
                   OverlayTest::drag(swip, {100, 100}, {{800, -300}});
                   return swip;
               });
        QTest::newRow("cross under a fire button") << QByteArray("crossBtn") << Placement([](KeyMappingDialog *e) {
            e->addFire(false, QPoint(918, 8), 184);
            return e->findChild<Fire *>();
        });
    }
    void buttonsTakeTheClickOverControls() {
        QFETCH(QByteArray, button);
        QFETCH(Placement, place);
        auto *b = m_editor->findChild<QAbstractButton *>(button);
        QVERIFY(b);
        const QPoint at = centreOf(b);
        QWidget *control = place(m_editor.get());
        QVERIFY(control);
        QVERIFY2(control->geometry().contains(at), "the control lies under the button");
        QSignalSpy clicked(b, &QAbstractButton::clicked);
        clickThrough(at);
        QCOMPARE(clicked.count(), 1);
    }

    // Only the buttons are the tool bar's: a tap's close button in a gap between them closes it.
    void controlsUnderTheGapsTakeTheClick_data() {
        QTest::addColumn<QPoint>("point");
        QTest::newRow("tap in the top right corner") << QPoint(1280, 0);
        QTest::newRow("tap between 清除 and 保存") << QPoint(1130, 30);
    }
    void controlsUnderTheGapsTakeTheClick() {
        QFETCH(QPoint, point);
        m_editor->addTap(false, "G", point);
        Tap *tap = m_editor->findChild<Tap *>();
        auto *close = tap->findChild<QPushButton *>("closeBtn");
        QVERIFY(m_editor->findChild<QWidget *>("toolbarWidget")->geometry().contains(centreOf(close)));
        QSignalSpy deleted(tap, &Tap::sendTapDelete);
        clickThrough(centreOf(close));
        QCOMPARE(deleted.count(), 1);
        QVERIFY(tap->isHidden());
    }
};

QTEST_MAIN(tst_EditorToolbar)
#include "tst_EditorToolbar.moc"
