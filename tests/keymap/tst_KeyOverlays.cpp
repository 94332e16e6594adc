// The swipe and tilt panels and the tap marker.
#include "OverlayTestSupport.h"
#include "Swip.h"
#include "Tap.h"
#include "TestWait.h"
#include "Tilt.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>

using namespace OverlayTest;
using PanelFactory = std::function<DirectionKeyPanel *(QWidget *)>;
// Registers the factory type with Qt's meta-type system, so that addColumn() can store it in a
// test table and QFETCH can read it back.
Q_DECLARE_METATYPE(PanelFactory)

namespace {

// "" when the field shows its text whole, else what it lacks. A text wider than the field's room
// scrolls it and cuts the first letters off: the field keeps two pixels each side and room for
// its font's widest overhangs, and the text takes one more pixel for the cursor.
QString showsWhole(QLineEdit *edit) {
    // Applies the style sheet first; before polishing, font() may still be the default one and the
    // widths below would be measured in the wrong font.
    edit->ensurePolished();
    const QFontMetrics metrics(edit->font());
    // A negative bearing is a glyph reaching past its own advance, so qMax turns -1 into one pixel
    // of reserve and a positive bearing into none. With 50 px of contents and bearings -1 and 0
    // the room is 50 - 4 - 1 = 45, so text up to 44 px wide passes.
    const int room =
        edit->contentsRect().width() - 2 * 2 - qMax(0, -metrics.minLeftBearing()) - qMax(0, -metrics.minRightBearing());
    const int wide = metrics.horizontalAdvance(edit->text()) + 1;
    return wide <= room ? QString() : QStringLiteral("%1 px wide in %2 px").arg(wide).arg(room);
}
// Stands in for the surface under the overlays. Its size sets the edges the drag tests run into,
// and it counts the mouse releases that reach it, which shows that an overlay passes its release
// on.
class Parent : public QWidget {
public:
    Parent() { resize(1280, 800); }
    int releases = 0;

protected:
    void mouseReleaseEvent(QMouseEvent *) override { ++releases; }
};

// The index is the direction number that the panels also use in setDirectionKey() and in their
// data signals: 0 top, 1 bottom, 2 left, 3 right.
const char *const kFields[4] = {"lineEdit_top", "lineEdit_bottom", "lineEdit_left", "lineEdit_right"};
} // namespace

// Drives the overlays as a user would, with key and mouse events, and checks what they show and
// which signals they send. The panel tests run one body for both panel kinds: the _data function
// puts a factory into the row, panel() builds from it, and the signals come as text because the
// two classes name them differently. Each row starts on a new Parent from init(), so positions and
// release counts never carry over.
class tst_KeyOverlays : public QObject {
    Q_OBJECT
private:
    // The overlays are created as children of this widget, so the tests never delete them;
    // resetting it destroys them too.
    std::unique_ptr<Parent> m_parent;

    // Columns must exist before the first row is added. panelDrag_data() calls this as well and
    // then adds two columns of its own.
    static void addPanelColumns() {
        QTest::addColumn<PanelFactory>("make");
        QTest::addColumn<QByteArray>("dataSignal");
        QTest::addColumn<QByteArray>("closeSignal");
        QTest::addColumn<QString>("hint");
    }
    static void addPanelRows() {
        addPanelColumns();
        QTest::newRow("swipe") << PanelFactory([](QWidget *p) { return new Swip(p); })
                               << QByteArray(SIGNAL(sendSwipData(QString, int)))
                               << QByteArray(SIGNAL(sendSwipClose(bool)))
                               << QString("设置上下左右四个按键，表示向对应的四个方向滑动。");
        QTest::newRow("tilt") << PanelFactory([](QWidget *p) { return new Tilt(p); })
                              << QByteArray(SIGNAL(sendTiltData(QString, int)))
                              << QByteArray(SIGNAL(sendTiltClose(bool)))
                              << QString("设置上下左右四个按键，表示向对应的四个方向倾斜。");
    }
    // Reads the factory from the current row, so it works only in tests whose table has a "make"
    // column. The position (100, 100) is the start from which panelDrag() counts its expected
    // ends.
    DirectionKeyPanel *panel() {
        QFETCH(PanelFactory, make);
        DirectionKeyPanel *p = make(m_parent.get());
        p->move(100, 100);
        p->show();
        return p;
    }
    // The type indexes kFields directly and must stay within 0 to 3.
    static QLineEdit *field(QWidget *panel, int type) { return panel->findChild<QLineEdit *>(kFields[type]); }
    // An empty key makes a tap that has none yet. With the default point (130, 230) the 60 x 60
    // marker lies centred at (100, 200), which is where tapDrag() starts.
    Tap *tap(const QString &key, QPoint point = QPoint(130, 230)) {
        auto *t = new Tap(m_parent.get(), key);
        t->setCenterPoint(point);
        t->show();
        return t;
    }

private slots:
    // Runs before every data row. The window is made active because a field can hold the keyboard
    // focus only inside an active window.
    void init() {
        m_parent = std::make_unique<Parent>();
        m_parent->show();
        QApplication::setActiveWindow(m_parent.get());
    }
    // Also runs after a failed row, so no overlay outlives its test.
    void cleanup() { m_parent.reset(); }

    void panelForm_data() { addPanelRows(); }
    void panelForm() {
        QFETCH(QString, hint);
        DirectionKeyPanel *p = panel();
        // A QDialog is a window of its own by default, even with a parent; the panel has to be an
        // ordinary child to lie inside the parent and move in its coordinates.
        QVERIFY(!p->isWindow());
        QCOMPARE(p->size(), QSize(375, 374));
        const QRect places[4] = {{162, 0, 50, 50}, {162, 325, 50, 50}, {0, 163, 50, 50}, {325, 163, 50, 50}};
        for (int type = 0; type < 4; ++type) {
            QCOMPARE(field(p, type)->geometry(), places[type]);
            QCOMPARE(field(p, type)->maxLength(), 1);
            QCOMPARE(field(p, type)->contextMenuPolicy(), Qt::NoContextMenu);
        }
        auto *label = p->findChild<QLabel *>("lb_txt");
        QCOMPARE(label->text(), hint);
        QVERIFY(!p->rect().intersects(label->geometry())); // below the picture: never seen
    }

    void typingAKey_data() { addPanelRows(); }
    void typingAKey() {
        QFETCH(QByteArray, dataSignal);
        DirectionKeyPanel *p = panel();
        QSignalSpy keys(p, dataSignal.constData());
        // The field takes one character: w fills it and is shown as W, then x finds it full, so
        // there is one report and not two.
        QTest::keyClicks(field(p, 0), "wx");
        QCOMPARE(field(p, 0)->text(), QString("W"));
        QCOMPARE(keys.count(), 1);
        QCOMPARE(keys.first(), QVariantList({"W", 0}));
        for (const char *refused : {"-", " ", "中"}) {
            // The key code is 0, so the field has just the text to judge by. QTest's own key
            // helpers work from Latin-1 characters and could not carry the last of the three.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8(refused));
            QApplication::sendEvent(field(p, 3), &press);
        }
        QVERIFY(field(p, 3)->text().isEmpty());
        QCOMPARE(keys.count(), 1);
        QTest::keyClicks(field(p, 2), "7");
        QTest::keyClick(field(p, 2), Qt::Key_Backspace);
        // The three reports are W, 7 and the deletion. Emptying a field counts as a change and is
        // sent as an empty key with the field's direction.
        QCOMPARE(keys.count(), 3);
        QCOMPARE(keys.last(), QVariantList({"", 2}));
    }

    void setDirectionKeyAndClear_data() { addPanelRows(); }
    void setDirectionKeyAndClear() {
        QFETCH(QByteArray, dataSignal);
        DirectionKeyPanel *p = panel();
        QSignalSpy keys(p, dataSignal.constData());
        p->setDirectionKey(1, "s");
        QCOMPARE(field(p, 1)->text(), QString("S"));
        // takeFirst() removes the report it checks, so the spy is empty again before each next
        // step and the final count of 0 speaks for clearKeys() alone.
        QCOMPARE(keys.takeFirst(), QVariantList({"S", 1}));
        p->setKey(3, "d");
        QCOMPARE(field(p, 3)->text(), QString("D"));
        QCOMPARE(keys.takeFirst(), QVariantList({"D", 3}));
        // No field has number 7. The key is still reported with that number, in capitals, while
        // the two unset fields stay empty.
        p->setDirectionKey(7, "s");
        QCOMPARE(keys.takeFirst(), QVariantList({"S", 7}));
        QCOMPARE(field(p, 0)->text() + field(p, 2)->text(), QString());
        p->clearKeys();
        for (int type = 0; type < 4; ++type)
            QVERIFY(field(p, type)->text().isEmpty());
        // Unlike a deletion by keyboard, clearKeys() empties the fields without a report.
        QCOMPARE(keys.count(), 0);
    }

    void panelDrag_data() {
        // Builds its own rows because each needs a step and an end. The signal and hint columns
        // stay empty, as panelDrag() does not fetch them.
        addPanelColumns();
        QTest::addColumn<QPoint>("step");
        QTest::addColumn<QPoint>("end");
        const PanelFactory swip = [](QWidget *p) { return new Swip(p); };
        const PanelFactory tilt = [](QWidget *p) { return new Tilt(p); };
        // From (100, 100) the end is 100 + 50 and 100 + 20: the step counts once although the test
        // hands it to drag() twice.
        QTest::newRow("swipe inside") << swip << QByteArray() << QByteArray() << QString() << QPoint(50, 20)
                                      << QPoint(150, 120);
        QTest::newRow("swipe past left and top")
            << swip << QByteArray() << QByteArray() << QString() << QPoint(-500, -500) << QPoint(0, 0);
        // The panel stops where it still fits whole: 1280 - 375 = 905 across and 800 - 374 = 426
        // down.
        QTest::newRow("tilt past right and bottom")
            << tilt << QByteArray() << QByteArray() << QString() << QPoint(5000, 5000) << QPoint(1280 - 375, 800 - 374);
    }
    void panelDrag() {
        QFETCH(QPoint, step);
        QFETCH(QPoint, end);
        DirectionKeyPanel *p = panel();
        QSignalSpy locks(p, &DirectionKeyPanel::sendlock);
        QSignalSpy drags(p, &DirectionKeyPanel::sendDrag);
        drag(p, QPoint(100, 100), {step, step});
        QCOMPARE(p->pos(), end);
        QCOMPARE(locks.count(), 1);
        // Both moves are reported, even the second one, which leaves the panel where it is.
        QCOMPARE(drags.count(), 2);
        QCOMPARE(m_parent->releases, 1);
    }

    void clickWithoutMoving_data() { addPanelRows(); }
    void clickWithoutMoving() {
        DirectionKeyPanel *p = panel();
        QSignalSpy locks(p, &DirectionKeyPanel::sendlock);
        QSignalSpy drags(p, &DirectionKeyPanel::sendDrag);
        click(p, QPoint(100, 100));
        // The lock signal comes once per press and release, moved or not; sendDrag needs a move.
        QCOMPARE(locks.count(), 1);
        QCOMPARE(drags.count(), 0);
        QCOMPARE(m_parent->releases, 1);
        QCOMPARE(p->pos(), QPoint(100, 100));
    }

    void closeButton_data() { addPanelRows(); }
    void closeButton() {
        QFETCH(QByteArray, closeSignal);
        DirectionKeyPanel *p = panel();
        QSignalSpy closes(p, closeSignal.constData());
        QTest::mouseClick(p->findChild<QPushButton *>("closeBtn"), Qt::LeftButton);
        QVERIFY(p->isHidden());
        QCOMPARE(closes.count(), 1);
        QCOMPARE(closes.first(), QVariantList({true}));
        // Hiding the panel from code sends no close signal; that report belongs to the button.
        p->show();
        p->hide();
        QCOMPARE(closes.count(), 1);
    }

    // Each field lies on its white-framed key cap, dark inside, so the typed white key shows in it.
    void keysSitInTheirCaps_data() { addPanelRows(); }
    void keysSitInTheirCaps() {
        DirectionKeyPanel *p = panel();
        // The thresholds leave out the half-transparent and greyish pixels of smoothed edges.
        auto isWhite = [](QRgb c) { return qAlpha(c) > 200 && qRed(c) > 230 && qGreen(c) > 230 && qBlue(c) > 230; };
        // Grabs the panel anew on each call, so a key typed in between is in the picture. The
        // margin of 8 keeps the frame, searched for in the outermost 6 pixels, out of the count: a
        // 50 px cap leaves 33 x 33 pixels.
        auto whiteInside = [&](const QRect &cap) {
            const QImage image = p->grab().toImage();
            int count = 0;
            for (int y = cap.top() + 8; y < cap.bottom() - 8; ++y)
                for (int x = cap.left() + 8; x < cap.right() - 8; ++x)
                    count += isWhite(image.pixel(x, y));
            return count;
        };
        // The cap's white frame runs within the field's edges, a few pixels in.
        auto frameAt = [&](const QImage &image, QPoint from, QPoint step) {
            for (int i = 0; i < 6; ++i, from += step)
                if (isWhite(image.pixel(from)))
                    return true;
            return false;
        };
        for (int type = 0; type < 4; ++type) {
            const QRect cap = field(p, type)->geometry();
            const QImage image = p->grab().toImage();
            const QPoint c = cap.center();
            QVERIFY2(frameAt(image, QPoint(c.x(), cap.top()), QPoint(0, 1)), kFields[type]);
            // The bottom field starts at 325 and is 50 high, so its last row is 374, while the
            // image of the 374 px high panel ends at row 373. Without qMin the first pixel read
            // would lie outside the image.
            QVERIFY2(frameAt(image, QPoint(c.x(), qMin(cap.bottom(), image.height() - 1)), QPoint(0, -1)),
                     kFields[type]);
            QVERIFY2(frameAt(image, QPoint(cap.left(), c.y()), QPoint(1, 0)), kFields[type]);
            QVERIFY2(frameAt(image, QPoint(cap.right(), c.y()), QPoint(-1, 0)), kFields[type]);
            // The empty cap has to be free of white first, or the count after typing would prove
            // nothing about the letter.
            QCOMPARE(whiteInside(cap), 0);
            QTest::keyClicks(field(p, type), "w");
            QVERIFY2(whiteInside(cap) > 20, kFields[type]);
        }
    }

    void newTapTakesTheFocus() {
        Tap *t = tap(QString());
        QVERIFY(QTest::qWaitForWindowActive(m_parent.get()));
        auto *edit = t->findChild<QLineEdit *>("lineEdit");
        // Focus may arrive through the event loop after the window turns active, hence a wait and
        // not a plain check.
        WAIT_VERIFY(edit->hasFocus(), 5000);
        QSignalSpy data(t, &Tap::sendTapData);
        QTest::keyClicks(edit, "a");
        QCOMPARE(edit->text(), QString("A"));
        QCOMPARE(t->key(), QString("A"));
        QCOMPARE(data.count(), 1);
        QCOMPARE(data.first(), QVariantList({"A", QPoint(130, 230)}));
    }

    void keyWords_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("word");
        QTest::newRow("up") << int(Qt::Key_Up) << "Up";
        QTest::newRow("down") << int(Qt::Key_Down) << "Down";
        QTest::newRow("left") << int(Qt::Key_Left) << "Left";
        QTest::newRow("right") << int(Qt::Key_Right) << "Right";
        QTest::newRow("space") << int(Qt::Key_Space) << "Space";
    }
    void keyWords() {
        QFETCH(int, key);
        QFETCH(QString, word);
        Tap *t = tap("Q");
        auto *edit = t->findChild<QLineEdit *>("lineEdit");
        QSignalSpy data(t, &Tap::sendTapData);
        // The tap starts on a letter, whose field holds one character, so the word fits only if
        // the limit is raised before the text is set.
        QTest::keyClick(edit, Qt::Key(key));
        QCOMPARE(edit->text(), word);
        QCOMPARE(t->key(), word);
        // Five is the length of the longest words, Space and Right.
        QCOMPARE(edit->maxLength(), 5);
        QVERIFY2(showsWhole(edit).isEmpty(), qPrintable(showsWhole(edit)));
        QCOMPARE(data.count(), 1);
        QCOMPARE(data.first(), QVariantList({word, QPoint(130, 230)}));
        // Another key switches back to one character.
        QTest::keyClick(edit, Qt::Key_Z);
        // Both the limit and the font size have to return, or a single letter would keep the look
        // made for words.
        QCOMPARE(edit->maxLength(), 1);
        QVERIFY(edit->styleSheet().contains("font-size:30px"));
    }

    void storedKeyLook_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("maxLength");
        QTest::newRow("letter") << "q"
                                << "Q" << 1;
        QTest::newRow("digit") << "7"
                               << "7" << 1;
        // A letter is raised to capitals, but a word keeps its spelling and gets the longer limit.
        QTest::newRow("word") << "Space"
                              << "Space" << 5;
    }
    void storedKeyLook() {
        QFETCH(QString, key);
        QFETCH(QString, shown);
        QFETCH(int, maxLength);
        Tap *t = tap(key);
        auto *edit = t->findChild<QLineEdit *>("lineEdit");
        QCOMPARE(t->size(), QSize(60, 60));
        QCOMPARE(edit->text(), shown);
        QCOMPARE(t->key(), shown);
        QCOMPARE(edit->maxLength(), maxLength);
    }

    // A stored key's word shows whole in the tap's field too.
    void storedWordsShowWhole_data() {
        QTest::addColumn<QString>("key");
        for (const char *word : {"Space", "Right", "Left", "Down", "Up"})
            QTest::newRow(word) << word;
    }
    void storedWordsShowWhole() {
        QFETCH(QString, key);
        auto *edit = tap(key)->findChild<QLineEdit *>("lineEdit");
        QCOMPARE(edit->text(), key);
        QVERIFY2(showsWhole(edit).isEmpty(), qPrintable(showsWhole(edit)));
    }

    // Dragged, the point follows the pointer up to the parent's edges; the marker follows the point
    // as far as it shows whole.
    void tapDrag() {
        Tap *t = tap("A");
        QSignalSpy drags(t, &Tap::sendDrag);
        QSignalSpy data(t, &Tap::sendTapData);
        // The point goes from x 130 to the edge at 0. Centred on it the marker would start at -30,
        // so it stays at 0 and its middle no longer matches the point.
        drag(t, QPoint(5, 30), {{-500, 0}});
        QCOMPARE(t->pos(), QPoint(0, 200));
        QCOMPARE(t->centerPoint(), QPoint(0, 230));
        drag(t, QPoint(5, 30), {{3000, 3000}, {3000, 3001}});
        QCOMPARE(t->pos(), QPoint(1280 - 60, 800 - 60));
        QCOMPARE(t->centerPoint(), QPoint(1280, 800));
        // The offset applies to the point, not to the marker's middle: 1280 - 40 = 1240 and 800 -
        // 785 = 15. The marker follows to 1240 - 30 = 1210 and, as 15 - 30 is negative, to 0.
        drag(t, QPoint(30, 30), {{-40, -785}});
        QCOMPARE(t->pos(), QPoint(1280 - 70, 0));
        QCOMPARE(t->centerPoint(), QPoint(1240, 15));
        // One report for each of the 1 + 2 + 1 moves, including those stopped at an edge.
        QCOMPARE(drags.count(), 4);
        QCOMPARE(data.count(), 0);
        QCOMPARE(m_parent->releases, 3);
    }

    // Shift, Control and the like are no key of their own: held alone, they change nothing.
    void modifierKeyChangesNothing_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("modifier");
        // Words are the telling cases: a switch to the one-character limit would cut Space down to
        // its first letter.
        QTest::newRow("shift on Space") << "Space" << int(Qt::Key_Shift);
        QTest::newRow("control on Left") << "Left" << int(Qt::Key_Control);
        QTest::newRow("alt on Down") << "Down" << int(Qt::Key_Alt);
        QTest::newRow("caps lock on Up") << "Up" << int(Qt::Key_CapsLock);
        QTest::newRow("shift on a letter") << "Q" << int(Qt::Key_Shift);
    }
    void modifierKeyChangesNothing() {
        QFETCH(QString, key);
        QFETCH(int, modifier);
        Tap *t = tap(key);
        auto *edit = t->findChild<QLineEdit *>("lineEdit");
        const QString sheet = edit->styleSheet();
        const int maxLength = edit->maxLength();
        QSignalSpy data(t, &Tap::sendTapData);
        QTest::keyPress(edit, Qt::Key(modifier));
        QTest::keyRelease(edit, Qt::Key(modifier));
        QCOMPARE(edit->text(), key);
        QCOMPARE(t->key(), key);
        QCOMPARE(edit->maxLength(), maxLength);
        QCOMPARE(edit->styleSheet(), sheet);
        QCOMPARE(data.count(), 0);
    }

    // Escape in an overlay's field leaves the overlay shown and reports nothing.
    void escapeKeepsTheOverlay_data() {
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("tap") << QByteArray("tap");
        QTest::newRow("swipe") << QByteArray("swipe");
        QTest::newRow("tilt") << QByteArray("tilt");
    }
    void escapeKeepsTheOverlay() {
        QFETCH(QByteArray, kind);
        // The casts give the three branches one common type. The panels are built directly because
        // these rows have no "make" column for panel().
        QDialog *overlay = kind == "tap"     ? static_cast<QDialog *>(tap("K"))
                           : kind == "swipe" ? static_cast<QDialog *>(new Swip(m_parent.get()))
                                             : static_cast<QDialog *>(new Tilt(m_parent.get()));
        overlay->show();
        QSignalSpy rejected(overlay, &QDialog::rejected);
        // QDialog answers Escape by rejecting and hiding itself, and a line edit passes on an
        // Escape it has no use for. So the key is tried through each field and then on the overlay
        // itself.
        for (QLineEdit *edit : overlay->findChildren<QLineEdit *>())
            QTest::keyClick(edit, Qt::Key_Escape);
        QTest::keyClick(overlay, Qt::Key_Escape);
        QVERIFY(overlay->isVisible());
        QCOMPARE(rejected.count(), 0);
    }

    void closeIfKey() {
        Tap *t = tap("A");
        t->closeIfKey("B");
        QVERIFY(t->isVisible());
        t->closeIfKey("A");
        QVERIFY(t->isHidden());
    }

    void closeButtonReportsTheKey_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("with a key") << "K";
        // A tap without a key still reports its removal, with an empty string.
        QTest::newRow("never got one") << "";
    }
    void closeButtonReportsTheKey() {
        QFETCH(QString, key);
        Tap *t = tap(key);
        QSignalSpy deletes(t, &Tap::sendTapDelete);
        QTest::mouseClick(t->findChild<QPushButton *>("closeBtn"), Qt::LeftButton);
        QVERIFY(t->isHidden());
        QCOMPARE(deletes.count(), 1);
        QCOMPARE(deletes.first(), QVariantList({key}));
    }
};

// The widgets need a QApplication, which this macro creates. The moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_KeyOverlays)
#include "tst_KeyOverlays.moc"
