// The circular progress control in a window of its own, with one-colour pictures: angles from
// values, the filled sector, the pointer, the percentage and its box, and its place.
#include "TestArchives.h"
#include "TestEnvironment.h"

#include "CCircleProgressUI.h"

#include <skin/SkinWindow.h>

#include <QTest>
#include <cmath>
#include <memory>

namespace {

// Opaque and far apart, so comparing one pixel exactly tells which picture was painted there.
// kGround must stay equal to the layout's bkcolor in the skin.
constexpr QRgb kFront = 0xFFFF0000;
constexpr QRgb kBack = 0xFF0000FF;
constexpr QRgb kPointer = 0xFF00FF00;
constexpr QRgb kGround = 0xFF000000;
// The top left corner of the control's pos in the skin; the two must change together. The far
// corner 635,270 gives a size of 190 by 190.
const QPoint kOrigin(445, 80);

// The control as the uninstaller's skin places it, but inside a vertical layout, not floating.
const char kSkin[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="720,420">
  <Font id="4" name="微软雅黑" size="42" />
  <VerticalLayout bkcolor="#FF000000">
    <Control height="20" />
    <CirPress name="CirPress" pos="445,80,635,270" min="0" max="100" value="30" font="4" textcolor="#FFFFFF"
              align="left" textpadding="55,65,150,150" Forntimage="front.png" Backimage="back.png" Pointimage="ball.png" />
  </VerticalLayout>
</Window>)";

class CircleHost : public skin::SkinWindow {
public:
    explicit CircleHost(const QString &zip)
        : SkinWindow(zip, QStringLiteral("main.xml"), QStringLiteral("CircleHost")) {}
    skin::CCircleProgressUI *circle() const { return findControl<skin::CCircleProgressUI>(QStringLiteral("CirPress")); }

protected:
    skin::Control *createControl(const QString &tag) override {
        return tag == QLatin1String("CirPress") ? new skin::CCircleProgressUI : nullptr;
    }
    // The placing call waits for "windowinit", when the controls can be looked up. The result of
    // circle() is used unchecked, so the skin must contain a control named CirPress.
    void notify(const skin::SkinNotify &n) override {
        if (n.type == QLatin1String("windowinit"))
            circle()->UpdateCircleRect();
    }
};

// The margin lets slightly blended glyph pixels count as text. The pure red, green and blue of the
// pictures fail because two of their channels are 0, and the disabled grey fails with 167, 166 and
// 170.
bool nearWhite(QRgb c) {
    return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200;
}

// The box around every pixel that passes test.
QRect pixelsWhere(const QImage &image, const std::function<bool(QRgb)> &test) {
    // Starts as a null rectangle, which a union ignores, so the first hit sets the box. With no
    // hit it stays empty, which the callers test for.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (test(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

} // namespace

// The zip is built once, but init() and cleanup() run around every data row, so each row starts
// with a new control that has not been given a value yet.
class TestCircleProgress : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void kindAndPlace();
    void skinValueOnlyStoresTheValue();
    void angles_data();
    void angles();
    void filledSector_data();
    void filledSector();
    void pointer_data();
    void pointer();
    void percentage_data();
    void percentage();
    void disabledTextColour();

private:
    // RGB32 forces the alpha byte to 0xFF, so pixels can be compared directly with the opaque
    // constants above.
    QImage shot() { return m_window->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Turns a point in the control into a window point: 40,150 is read at 485,230.
    QRgb at(const QImage &image, const QPoint &inControl) { return image.pixel(kOrigin + inControl); }

    // Members are destroyed in reverse order, so a window still open goes before the folder with
    // its zip, and the system root goes last.
    std::unique_ptr<TestSystemRoot> m_root;
    QTemporaryDir m_dir;
    QString m_zip;
    std::unique_ptr<CircleHost> m_window;
};

void TestCircleProgress::initTestCase() {
    using TestArchives::Entry;
    m_root = std::make_unique<TestSystemRoot>();
    m_zip = m_dir.filePath(QStringLiteral("circle.zip"));
    // Front and back have the size of the control, so the sampled points need no scaling. The
    // pointer's 30 pixels are where the offsets of 15 in the tests come from.
    QVERIFY(TestArchives::writeZip(m_zip, {Entry{QStringLiteral("main.xml"), kSkin},
                                           Entry{QStringLiteral("front.png"), TestArchives::png(190, 190, kFront)},
                                           Entry{QStringLiteral("back.png"), TestArchives::png(190, 190, kBack)},
                                           Entry{QStringLiteral("ball.png"), TestArchives::png(30, 30, kPointer)}}));
}

void TestCircleProgress::init() {
    m_window = std::make_unique<CircleHost>(m_zip);
    // If this fails, Qt Test does not run the test function, so the tests can use circle() without
    // a check.
    QVERIFY2(m_window->create(QStringLiteral("circle")), qPrintable(m_window->error()));
    m_window->show();
    QVERIFY(m_window->circle());
}

void TestCircleProgress::cleanup() {
    m_window.reset();
}

void TestCircleProgress::kindAndPlace() {
    skin::CCircleProgressUI *circle = m_window->circle();
    QCOMPARE(circle->className(), QStringLiteral("CircleProgressUI"));
    // The control answers to its own name and to "Label", but must not pass for a "Button".
    QCOMPARE(circle->getInterface(QStringLiteral("CirPress")), circle);
    QCOMPARE(circle->getInterface(QStringLiteral("Label")), circle);
    QCOMPARE(circle->getInterface(QStringLiteral("Button")), nullptr);
    // The layout put it below the spacer at the left; it stands at its pos all the same.
    QCOMPARE(circle->drawingRect(), QRect(kOrigin, QSize(190, 190)));
    QCOMPARE(circle->pos(), circle->drawingRect());
    // An update request must not move the control back to the place the layout gave it.
    m_window->needUpdate();
    QCOMPARE(circle->pos(), circle->drawingRect());
    // From textpadding="55,65,150,150": 445+55 and 80+65 give the top left corner. The last two
    // numbers also count from the control's top left corner, 445+150 and 80+150, less one because
    // the corner points of a QRect are inclusive.
    QCOMPARE(circle->valueTextRect(), QRect(QPoint(500, 145), QPoint(594, 229)));
}

void TestCircleProgress::skinValueOnlyStoresTheValue() {
    skin::CCircleProgressUI *circle = m_window->circle();
    QCOMPARE(circle->value(), 30);
    // A value of 30 would be 108 degrees, but the angle stays 0 until SetCircleValue() is called.
    QCOMPARE(circle->angle(), 0.0f);
    // Until the first value the ring area is transparent, so the ground shows through.
    QCOMPARE(circle->workPicture().size(), QSize(190, 190));
    // At 30 this point would lie in the filled part, so a transparent pixel shows that nothing has
    // been drawn from the skin's value.
    QCOMPARE(circle->workPicture().pixel(40, 150), 0u);
    const QImage image = shot();
    QCOMPARE(at(image, QPoint(40, 150)), kGround);
    QCOMPARE(at(image, QPoint(150, 40)), kGround);
}

// One percent is 3.6 degrees, so 99 gives 356.4. Above 100 the angle stops at the full circle.
void TestCircleProgress::angles_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<float>("angle");
    QTest::newRow("0") << 0 << 0.0f;
    QTest::newRow("25") << 25 << 90.0f;
    QTest::newRow("50") << 50 << 180.0f;
    QTest::newRow("99") << 99 << 356.4f;
    QTest::newRow("100") << 100 << 360.0f;
    QTest::newRow("150 stays at the end") << 150 << 360.0f;
}

void TestCircleProgress::angles() {
    QFETCH(int, value);
    QFETCH(float, angle);
    m_window->circle()->SetCircleValue(value);
    QCOMPARE(m_window->circle()->angle(), angle);
    // The stored value is limited as well, not just the angle: 150 reads back as 100.
    QCOMPARE(m_window->circle()->value(), qMin(value, 100));
}

void TestCircleProgress::filledSector_data() {
    // Points relative to the control's corner, each away from the pointer and the text.
    QTest::addColumn<int>("value");
    QTest::addColumn<QVector<QPoint>>("filled");
    QTest::addColumn<QVector<QPoint>>("empty");
    // Listed in the order in which they fill: the sector starts at the bottom middle and grows
    // clockwise around 95,95.
    const QPoint lowerLeft(40, 150), upperLeft(40, 40), upperRight(150, 40), lowerRight(150, 150);
    QTest::newRow("0: nothing") << 0 << QVector<QPoint>{}
                                << QVector<QPoint>{lowerLeft, upperLeft, upperRight, lowerRight};
    // The extra points sit close to the sector's edges: 90,180 is just left of the bottom middle,
    // and 5,80 is just above the left middle, where a quarter has to stop.
    QTest::newRow("25: lower-left quarter")
        << 25 << QVector<QPoint>{lowerLeft, {90, 180}} << QVector<QPoint>{upperLeft, upperRight, lowerRight, {5, 80}};
    QTest::newRow("50: left half") << 50 << QVector<QPoint>{lowerLeft, upperLeft, {90, 5}, {70, 5}}
                                   << QVector<QPoint>{upperRight, lowerRight, {100, 5}};
    QTest::newRow("75: all but the lower right") << 75 << QVector<QPoint>{lowerLeft, upperLeft, upperRight, {185, 90}}
                                                 << QVector<QPoint>{lowerRight, {185, 100}};
    // The open wedge is 3.6 degrees wide. The point 98,187 is 3 right of and 92 below the centre,
    // about 1.9 degrees from the bottom, so it lies inside the wedge.
    QTest::newRow("99: a thin wedge right of the bottom middle stays empty")
        << 99 << QVector<QPoint>{lowerLeft, upperLeft, upperRight, lowerRight, {92, 186}} << QVector<QPoint>{{98, 187}};
    const QVector<QPoint> whole{lowerLeft, upperLeft, upperRight, lowerRight, {92, 186}, {98, 187}};
    QTest::newRow("100: the whole ring") << 100 << whole << QVector<QPoint>{};
    QTest::newRow("125: still the whole ring") << 125 << whole << QVector<QPoint>{};
}

void TestCircleProgress::filledSector() {
    QFETCH(int, value);
    QFETCH(QVector<QPoint>, filled);
    QFETCH(QVector<QPoint>, empty);
    skin::CCircleProgressUI *circle = m_window->circle();
    circle->SetCircleValue(value);
    const QImage image = shot();
    // The window shows the work picture wherever the pointer does not cover it.
    const QRect pointer(circle->pointerCentre() - kOrigin - QPoint(15, 15), QSize(30, 30));
    // A failing QVERIFY2 returns from the lambda only, so the remaining points are still checked
    // and reported.
    const auto check = [&](const QPoint &p, QRgb expected) {
        const QString where = QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
        QVERIFY2(circle->workPicture().pixel(p) == expected, qPrintable(where));
        if (!pointer.contains(p))
            QVERIFY2(at(image, p) == expected, qPrintable(where));
    };
    for (const QPoint &p : filled)
        check(p, kFront);
    for (const QPoint &p : empty)
        check(p, kBack);
}

void TestCircleProgress::pointer_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QRect>("near"); // window coordinates
    // 87 degrees at 0: just right of the bottom middle; 177 at 25: just below the left middle.
    QTest::newRow("0") << 0 << QRect(540, 260, 10, 10);
    QTest::newRow("25") << 25 << QRect(445, 175, 10, 10);
    // The pointer runs 3 degrees behind the edge of the sector, so half way it stands at 267
    // degrees, just left of the top middle.
    QTest::newRow("50") << 50 << QRect(530, 80, 10, 10);
}

void TestCircleProgress::pointer() {
    QFETCH(int, value);
    QFETCH(QRect, near);
    skin::CCircleProgressUI *circle = m_window->circle();
    circle->SetCircleValue(value);
    const QPoint centre = circle->pointerCentre();
    QVERIFY2(near.contains(centre), qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
    const QImage image = shot();
    QCOMPARE(image.pixel(centre), kPointer);
    // The pointer is painted whole, also where it leaves the control's rectangle.
    QCOMPARE(pixelsWhere(image, [](QRgb c) { return c == kPointer; }), QRect(centre - QPoint(15, 15), QSize(30, 30)));
}

void TestCircleProgress::percentage_data() {
    QTest::addColumn<int>("value");
    QTest::newRow("5") << 5;
    QTest::newRow("42") << 42;
    QTest::newRow("99") << 99;
}

void TestCircleProgress::percentage() {
    QFETCH(int, value);
    skin::CCircleProgressUI *circle = m_window->circle();
    circle->SetCircleValue(value);
    const QRect text = pixelsWhere(shot(), nearWhite);
    QVERIFY(!text.isEmpty());
    QVERIFY(circle->valueTextRect().contains(text));
    // "%2d": a one-digit value leaves a blank before it, two digits start at the box's edge.
    circle->SetCircleValue(42);
    const QRect twoDigits = pixelsWhere(shot(), nearWhite);
    if (value < 10)
        QVERIFY(text.left() > twoDigits.left() + 10);
    else
        QVERIFY(qAbs(text.left() - twoDigits.left()) < 5);
    // 500 is the left edge of valueTextRect(), so two digits must begin within 8 pixels of it.
    QVERIFY(twoDigits.left() - 500 < 8);
}

// The skin sets only the normal text colour, so the grey comes from the control. It is matched
// exactly, and one unblended pixel is enough.
void TestCircleProgress::disabledTextColour() {
    skin::CCircleProgressUI *circle = m_window->circle();
    circle->SetCircleValue(42);
    circle->setEnabled(false);
    const QImage image = shot();
    QVERIFY(pixelsWhere(image, nearWhite).isEmpty());
    QVERIFY(!pixelsWhere(image, [](QRgb c) { return c == qRgb(0xA7, 0xA6, 0xAA); }).isEmpty());
}

// The moc output is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestCircleProgress)
#include "tst_CircleProgress.moc"
