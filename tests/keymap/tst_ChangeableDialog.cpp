// The resizable overlay base and the aim cross, fire button and direction pad built on it.
#include "ChangeableDialog.h"
#include "Cross.h"
#include "DirectionPad.h"
#include "Fire.h"
#include "OverlayTestSupport.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>

using namespace OverlayTest;
using MarkerFactory = std::function<ChangeableDialog *(QWidget *)>;
// Registers the factory with Qt's meta-type system so that addColumn and QFETCH can carry it. The
// macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(MarkerFactory)

namespace {
// The editor's stand-in: records the mouse events that reach it.
class Parent : public QWidget {
public:
    Parent() {
        resize(800, 600);
        // Without tracking, Qt drops moves made with no button held before they reach this widget,
        // and the hover test would find nothing in seen.
        setMouseTracking(true);
    }
    // Holds event types in order of arrival. Events show up here when the overlay passes them on,
    // so the tests use it to check what the editor would still receive.
    QList<QEvent::Type> seen;

protected:
    void mousePressEvent(QMouseEvent *) override { seen << QEvent::MouseButtonPress; }
    void mouseReleaseEvent(QMouseEvent *) override { seen << QEvent::MouseButtonRelease; }
    void mouseMoveEvent(QMouseEvent *) override { seen << QEvent::MouseMove; }
};
} // namespace

// Each test gets a fresh 800 x 600 Parent, places an overlay in it and drives it with the
// synthetic mouse helpers of OverlayTest. Results are read from three places: the overlay's
// geometry and cursor, its signals, and the events that reached the parent. The expected border
// positions below all depend on that 800 x 600 size.
class tst_ChangeableDialog : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Parent> m_parent;
    ChangeableDialog *m_overlay = nullptr;

    // Makes an overlay as a child of the current parent, which owns it, so the pointer is good
    // until cleanup(). The overlay's size limits apply to the geometry asked for: 10 x 10 comes
    // out as 78 x 78.
    ChangeableDialog *overlayAt(const QRect &geometry) {
        m_overlay = new ChangeableDialog(m_parent.get());
        m_overlay->setGeometry(geometry);
        m_overlay->show();
        return m_overlay;
    }

private slots:
    // Runs before every test and every data row, so seen starts empty and no overlay from an
    // earlier row can catch the mouse.
    void init() {
        m_parent = std::make_unique<Parent>();
        m_parent->show();
    }
    void cleanup() { m_parent.reset(); }

    void isAChildWidgetWithLimits() {
        ChangeableDialog *o = overlayAt(QRect(10, 10, 10, 10));
        QVERIFY(!o->isWindow());
        QCOMPARE(o->size(), QSize(78, 78));
        // Width and height are both cut to the upper limit of 300, here from 500 and 400.
        o->resize(500, 400);
        QCOMPARE(o->size(), QSize(300, 300));
        QCOMPARE(o->cursor().shape(), Qt::ArrowCursor);
    }

    void pressAndReleaseWithoutMotion() {
        ChangeableDialog *o = overlayAt(QRect(100, 100, 100, 100));
        // Both signals write into one list because their order matters: the lock must come before
        // the drag. Two separate spies would give counts but not the order.
        QStringList order;
        connect(o, &ChangeableDialog::sendlock, [&](bool v) { order << QString("lock %1").arg(v); });
        connect(o, &ChangeableDialog::sendDrag, [&](bool v) { order << QString("drag %1").arg(v); });
        click(o, QPoint(50, 50));
        QCOMPARE(order, QStringList({"lock 1", "drag 1"}));
        QCOMPARE(o->geometry(), QRect(100, 100, 100, 100));
        // A press and release on the overlay must also reach the editor beneath, once each.
        QCOMPARE(m_parent->seen, QList<QEvent::Type>({QEvent::MouseButtonPress, QEvent::MouseButtonRelease}));
    }

    // The rows sit on both sides of the zone limits of a 78-pixel overlay. Left and top zones
    // cover 0 to 9, so x = 9 is a corner and x = 10 plain top. Right and bottom zones start past
    // 78 - 10 = 68, so 68 is still the middle and 69 the edge.
    void cursorFollowsTheZone_data() {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<int>("shape");
        QTest::newRow("(9,5) top-left") << QPoint(9, 5) << int(Qt::SizeFDiagCursor);
        QTest::newRow("(10,5) top") << QPoint(10, 5) << int(Qt::SizeVerCursor);
        QTest::newRow("(70,5) top-right") << QPoint(70, 5) << int(Qt::SizeBDiagCursor);
        QTest::newRow("(5,40) left") << QPoint(5, 40) << int(Qt::SizeHorCursor);
        QTest::newRow("(68,40) middle") << QPoint(68, 40) << int(Qt::ArrowCursor);
        QTest::newRow("(69,40) right") << QPoint(69, 40) << int(Qt::SizeHorCursor);
        QTest::newRow("(5,70) bottom-left") << QPoint(5, 70) << int(Qt::SizeBDiagCursor);
        QTest::newRow("(40,69) bottom") << QPoint(40, 69) << int(Qt::SizeVerCursor);
        QTest::newRow("(77,77) bottom-right") << QPoint(77, 77) << int(Qt::SizeFDiagCursor);
    }
    void cursorFollowsTheZone() {
        QFETCH(QPoint, pos);
        QFETCH(int, shape);
        ChangeableDialog *o = overlayAt(QRect(100, 100, 78, 78));
        hover(o, pos);
        QCOMPARE(int(o->cursor().shape()), shape);
        // Hovering may change the cursor but must not move or resize the overlay.
        QCOMPARE(o->geometry(), QRect(100, 100, 78, 78));
        QCOMPARE(m_parent->seen, QList<QEvent::Type>({QEvent::MouseMove}));
    }

    // start geometry, press point, pointer steps from the press, end geometry.
    void drag_data() {
        QTest::addColumn<QRect>("start");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QList<QPoint>>("steps");
        QTest::addColumn<QRect>("end");
        // With a 100-pixel square in the 800 x 600 parent, the furthest top-left position is (700,
        // 500), which is where the rows that overshoot right or down end.
        const QRect r(100, 100, 100, 100);
        QTest::newRow("middle") << r << QPoint(50, 50) << QList<QPoint>{{30, -20}} << QRect(130, 80, 100, 100);
        QTest::newRow("middle past the right border")
            << r << QPoint(50, 50) << QList<QPoint>{{2000, 0}} << QRect(700, 100, 100, 100);
        QTest::newRow("middle past the bottom border")
            << r << QPoint(50, 50) << QList<QPoint>{{0, 2000}} << QRect(100, 500, 100, 100);
        QTest::newRow("middle past the left and top borders")
            << r << QPoint(50, 50) << QList<QPoint>{{-500, -500}} << QRect(0, 0, 100, 100);
        // Plain edges move the overlay as the middle does; corners alone resize it. Here the top
        // edge is pulled to (-200, -50), and both coordinates stop at 0.
        QTest::newRow("edge past the border stops at it")
            << r << QPoint(50, 2) << QList<QPoint>{{-300, -150}} << QRect(0, 0, 100, 100);
        QTest::newRow("side edge past the right border")
            << r << QPoint(2, 50) << QList<QPoint>{{900, 20}} << QRect(700, 120, 100, 100);
        QTest::newRow("right edge moves") << r << QPoint(95, 50) << QList<QPoint>{{5, 7}} << QRect(105, 107, 100, 100);
        // A corner keeps the overlay square, and the axis with the larger outward or inward motion
        // sets the change. Here x offers +3 and y -7, so the edge becomes 100 - 7 = 93.
        QTest::newRow("bottom-right shrinks")
            << r << QPoint(95, 95) << QList<QPoint>{{3, -7}} << QRect(100, 100, 93, 93);
        QTest::newRow("bottom-right grows")
            << r << QPoint(95, 95) << QList<QPoint>{{3, 7}} << QRect(100, 100, 107, 107);
        // At the top left, outward is negative: the step (3, -7) means 3 inward and 7 outward, so
        // the edge grows to 107. The bottom-right corner stays at 200, which puts the origin at
        // 200 - 107 = 93.
        QTest::newRow("top-left grows") << r << QPoint(2, 2) << QList<QPoint>{{3, -7}} << QRect(93, 93, 107, 107);
        QTest::newRow("top-left shrinks") << r << QPoint(2, 2) << QList<QPoint>{{4, 6}} << QRect(106, 106, 94, 94);
        QTest::newRow("top-right grows") << r << QPoint(95, 2) << QList<QPoint>{{4, 0}} << QRect(100, 96, 104, 104);
        QTest::newRow("top-right shrinks") << r << QPoint(95, 2) << QList<QPoint>{{-4, 2}} << QRect(100, 104, 96, 96);
        QTest::newRow("bottom-left grows") << r << QPoint(2, 95) << QList<QPoint>{{-5, 1}} << QRect(95, 100, 105, 105);
        QTest::newRow("bottom-left shrinks") << r << QPoint(2, 95) << QList<QPoint>{{0, -6}} << QRect(106, 100, 94, 94);
        // Steps are offsets from the press point, not from the previous step: the end follows (15,
        // 10), giving 115 and not 120.
        QTest::newRow("two moves add up")
            << r << QPoint(95, 95) << QList<QPoint>{{5, 5}, {15, 10}} << QRect(100, 100, 115, 115);
    }
    void drag() {
        QFETCH(QRect, start);
        QFETCH(QPoint, at);
        QFETCH(QList<QPoint>, steps);
        QFETCH(QRect, end);
        ChangeableDialog *o = overlayAt(start);
        QSignalSpy drags(o, &ChangeableDialog::sendDrag);
        // The qualifier is needed because this slot, also called drag, hides the helper.
        OverlayTest::drag(o, at, steps);
        QCOMPARE(o->geometry(), end);
        // However many moves a drag has, sendDrag fires once, while the parent sees one move for
        // each step.
        QCOMPARE(drags.count(), 1);
        QCOMPARE(m_parent->seen.count(QEvent::MouseMove), steps.size());
    }

    // A corner handle moves only its own corner: at the size limits and at the editor's edges the
    // opposite corner stays where it was.
    void handleKeepsTheOppositeCorner_data() {
        QTest::addColumn<QRect>("start");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QPoint>("step");
        QTest::addColumn<QRect>("end");
        struct Handle {
            const char *name;
            int sx, sy; // the handle's side: -1 left or top, +1 right or bottom
        };
        for (const Handle &h : {Handle{"top-left", -1, -1}, Handle{"top-right", 1, -1}, Handle{"bottom-left", -1, 1},
                                Handle{"bottom-right", 1, 1}}) {
            // The square of edge e whose corner opposite the handle is a (the pixel edge).
            auto square = [h](QPoint a, int e) {
                // For the top-left handle, a = (400, 300) and e = 250 give QRect(150, 50, 250,
                // 250). The fixed corner is x + width, one more than QRect::right(), so the sums
                // need no correction.
                return QRect(h.sx > 0 ? a.x() : a.x() - e, h.sy > 0 ? a.y() : a.y() - e, e, e);
            };
            // The press lands two pixels in from the handle's corner on both axes, well inside the
            // ten-pixel corner zone: 2 on the left or top, e - 3 on the right or bottom.
            auto press = [h](int e) { return QPoint(h.sx > 0 ? e - 3 : 2, h.sy > 0 ? e - 3 : 2); };
            const QPoint out(100 * h.sx, 100 * h.sy);
            // From this point a 300-pixel square fits the parent in all four directions (300 - 300
            // = 0 and 300 + 300 = 600), so the size limit stops these drags and not the border.
            const QPoint a(400, 300);
            auto row = [&](const char *what) -> QTestData & {
                return QTest::newRow(qPrintable(QString("%1 %2").arg(h.name, what)));
            };
            row("grows past the largest size") << square(a, 250) << press(250) << out << square(a, 300);
            row("pulled out at the largest size") << square(a, 300) << press(300) << out << square(a, 300);
            // The pull inward asks for 120 - 100 = 20 and gets 78.
            row("shrinks past the smallest size") << square(a, 120) << press(120) << -out << square(a, 78);
            row("pushed in at the smallest size") << square(a, 78) << press(78) << -out << square(a, 78);
            // 20 pixels from the editor's edges on the handle's side.
            const QPoint near(h.sx > 0 ? 800 - 20 - 100 : 20 + 100, h.sy > 0 ? 600 - 20 - 100 : 20 + 100);
            // The drag asks for 200, but 20 pixels are left, so it stops at 120. On the right the
            // square runs from 680 to 800, at the top left from 0 to 120.
            row("grows to the editor's edge") << square(near, 100) << press(100) << out << square(near, 120);
        }
    }
    void handleKeepsTheOppositeCorner() {
        QFETCH(QRect, start);
        QFETCH(QPoint, at);
        QFETCH(QPoint, step);
        QFETCH(QRect, end);
        ChangeableDialog *o = overlayAt(start);
        // The half step already reaches the limit in most rows, so the second move starts from a
        // clamped square. An anchor that drifts while clamped would show in the final geometry.
        OverlayTest::drag(o, at, {step / 2, step});
        QCOMPARE(o->geometry(), end);
    }

    // The result is in the parent's coordinates and half pixels are dropped: 100 + 79 / 2 = 139
    // and 50 + 39 = 89.
    void centerPoint() { QCOMPARE(overlayAt(QRect(100, 50, 79, 79))->centerPoint(), QPoint(139, 89)); }

    void markers_data() {
        QTest::addColumn<MarkerFactory>("make");
        QTest::addColumn<QByteArray>("closeSignal");
        QTest::addColumn<int>("edge");
        QTest::addColumn<QString>("name");
        // The lambda is wrapped because the value's type has to match the column exactly. The
        // signal travels as a SIGNAL() string, since each class names its close signal differently
        // and the test holds just a base pointer.
        QTest::newRow("cross") << MarkerFactory([](QWidget *p) { return new Cross(p); })
                               << QByteArray(SIGNAL(sendCrossClose(bool))) << 78 << "Cross";
        QTest::newRow("fire") << MarkerFactory([](QWidget *p) { return new Fire(p); })
                              << QByteArray(SIGNAL(sendFireClose(bool))) << 184 << "Fire";
        QTest::newRow("direction pad") << MarkerFactory([](QWidget *p) { return new DirectionPad(p); })
                                       << QByteArray(SIGNAL(sendDirectClose(bool))) << 188 << "DirectionPad";
    }
    void markers() {
        QFETCH(MarkerFactory, make);
        QFETCH(QByteArray, closeSignal);
        QFETCH(int, edge);
        QFETCH(QString, name);
        ChangeableDialog *o = make(m_parent.get());
        o->show();
        QCOMPARE(o->objectName(), name);
        QVERIFY(o->styleSheet().contains(":/res/res/keymap/" + name + ")"));
        QCOMPARE(o->size(), QSize(edge, edge));
        auto *closeBtn = o->findChild<QPushButton *>("closeBtn");
        QVERIFY(closeBtn);
        // The 16-pixel button keeps a 5-pixel margin at the top right, hence edge - 21: for 78 it
        // spans x 57 to 72.
        QCOMPARE(closeBtn->geometry(), QRect(edge - 21, 5, 16, 16));
        // Covers both size limits and two sizes between, as the button must be placed again on
        // every resize.
        for (int size : {78, 100, 250, 300}) {
            o->resize(size, size);
            QCOMPARE(closeBtn->geometry(), QRect(size - 21, 5, 16, 16));
        }

        QSignalSpy closes(o, closeSignal.constData());
        QSignalSpy locks(o, &ChangeableDialog::sendlock);
        QSignalSpy drags(o, &ChangeableDialog::sendDrag);
        QTest::mouseClick(closeBtn, Qt::LeftButton);
        QVERIFY(o->isHidden());
        QCOMPARE(closes.count(), 1);
        QCOMPARE(closes.first().first().toBool(), true);
        // The button keeps its click to itself: no drag starts on the marker and the editor sees
        // no mouse event.
        QCOMPARE(locks.count() + drags.count(), 0);
        QVERIFY(m_parent->seen.isEmpty());
        o->show();
        o->hide();
        // Hiding the marker from code must not report a close; the count stays at the one from the
        // click.
        QCOMPARE(closes.count(), 1);
    }

    // The picture is a border image: at any size it is stretched over the whole overlay.
    void pictureIsStretched_data() { markers_data(); }
    void pictureIsStretched() {
        QFETCH(MarkerFactory, make);
        QFETCH(QString, name);
        ChangeableDialog *o = make(m_parent.get());
        o->show();
        o->resize(150, 150);
        // The close button would cover part of the picture and spoil the comparison.
        o->findChild<QPushButton *>("closeBtn")->hide();
        const QImage shown = o->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage picture = QImage(":/res/res/keymap/" + name + ".png")
                                   .scaled(150, 150, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                   .convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!picture.isNull());
        int opaque = 0, alike = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 150; ++x) {
                const QRgb want = picture.pixel(x, y);
                // Where the picture is translucent, the grabbed colour also depends on what was
                // painted behind it, so just fully opaque pixels count.
                if (qAlpha(want) < 255)
                    continue;
                const QRgb got = shown.pixel(x, y);
                ++opaque;
                // Adds 1 when the three channel differences total less than 60. The slack allows
                // for the style sheet's scaling and QImage's smooth scaling giving slightly
                // different pixels.
                alike +=
                    qAbs(qRed(got) - qRed(want)) + qAbs(qGreen(got) - qGreen(want)) + qAbs(qBlue(got) - qBlue(want)) <
                    60;
            }
        // The share tested next means little unless enough opaque pixels were compared.
        QVERIFY(opaque > 100);
        // More than nine tenths must match, tested in whole numbers: of 10000 opaque pixels, 9001
        // pass and 9000 do not.
        QVERIFY2(alike * 10 > opaque * 9, qPrintable(QString("%1 of %2 pixels alike").arg(alike).arg(opaque)));
    }
};

QTEST_MAIN(tst_ChangeableDialog)
#include "tst_ChangeableDialog.moc"
