// The shadowed dialog base: dragging and painting.
#include "MorvShadowDialog.h"
#include "WindowWait.h"

#include <QImage>
#include <QtTest>

namespace {
// The using declaration makes fillBackground public here, so paintsShadowAndPanel can set it from
// outside the class.
class Probe : public MorvShadowDialog {
public:
    using MorvShadowDialog::fillBackground;
};
} // namespace

class tst_MorvShadowDialog : public QObject {
    Q_OBJECT
private slots:
    void flags() {
        MorvShadowDialog dialog;
        // The window type bits are masked out and the rest compared exactly, so an extra hint
        // fails as much as a missing one.
        QCOMPARE(dialog.windowFlags() & ~Qt::Window & ~Qt::Dialog, Qt::WindowFlags(Qt::FramelessWindowHint));
        QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
    }

    void dragsWithTheLeftButtonOnly_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("moves");
        QTest::newRow("left") << int(Qt::LeftButton) << true;
        QTest::newRow("right") << int(Qt::RightButton) << false;
        QTest::newRow("middle") << int(Qt::MiddleButton) << false;
    }
    void dragsWithTheLeftButtonOnly() {
        QFETCH(int, button);
        QFETCH(bool, moves);
        MorvShadowDialog dialog;
        dialog.resize(200, 100);
        dialog.move(100, 100);
        dialog.show();
        QVERIFY(waitForExposed(&dialog));
        // Read only after exposure, since the platform may place the window elsewhere than (100,
        // 100); every expected position is relative to this.
        const QPoint start = dialog.pos();
        const auto b = Qt::MouseButton(button);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), QPointF(start + QPoint(20, 20)), b, b, {});
        QApplication::sendEvent(&dialog, &press);
        // From (20, 20) to (60, 50) the pointer travels (40, 30), the offset expected below. A
        // move has no causing button, so b appears only among the held ones.
        QMouseEvent move(QEvent::MouseMove, QPointF(60, 50), QPointF(start + QPoint(60, 50)), Qt::NoButton, b, {});
        QApplication::sendEvent(&dialog, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(60, 50), QPointF(start + QPoint(60, 50)), b, {}, {});
        QApplication::sendEvent(&dialog, &release);
        QCOMPARE(dialog.pos(), moves ? start + QPoint(40, 30) : start);
        // After the release nothing drags.
        QMouseEvent later(QEvent::MouseMove, QPointF(90, 90), QPointF(start + QPoint(90, 90)), Qt::NoButton, b, {});
        // b is still reported as held, so only the release can have ended the drag; one still
        // anchored at the press would shift the dialog by (70, 70).
        QApplication::sendEvent(&dialog, &later);
        QCOMPARE(dialog.pos(), moves ? start + QPoint(40, 30) : start);
    }

    void paintsShadowAndPanel_data() {
        QTest::addColumn<bool>("fill");
        QTest::newRow("filled") << true;
        QTest::newRow("transparent inside") << false;
    }
    void paintsShadowAndPanel() {
        QFETCH(bool, fill);
        Probe dialog;
        dialog.fillBackground = fill;
        dialog.resize(60, 40);
        QImage image(dialog.size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels; clearing it makes alpha 0 mean that nothing was
        // painted there.
        image.fill(Qt::transparent);
        // Leaving out DrawWindowBackground keeps the palette background out of the image, so the
        // alphas come from the dialog's own painting.
        dialog.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor inside = image.pixelColor(30, 20);
        if (fill)
            QCOMPARE(inside, QColor(40, 44, 56));
        else
            QCOMPARE(inside.alpha(), 0);
        // The edge ramp: faint at the outer edge, stronger at the inner one.
        QCOMPARE(image.pixelColor(0, 20).alpha(), 2);
        QCOMPARE(image.pixelColor(6, 20).alpha(), 66);
        QCOMPARE(image.pixelColor(59, 20).alpha(), 2);
        QCOMPARE(image.pixelColor(30, 0).alpha(), 2);
        // The corner stays fully clear, although the edge pixels beside it in the middle of each
        // side have alpha 2.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }
};

QTEST_MAIN(tst_MorvShadowDialog)
#include "tst_MorvShadowDialog.moc"
