// The front end's screen: key-map hints land where the key-mapping editor placed them, by
// percentages of the whole screen the editor lies over.
#include "KeyName.h"
#include "ScreenPainter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTime>
#include <QtTest>

namespace {

// Percentages turn into round pixel numbers on this size: 10 percent is 96 across and 60 down.
const QSize kScreen(960, 600);
// The status bar at the top and the navigation bar at the bottom change on their own (the clock).
const int kStatusBar = 24;
// With these two heights, changed() compares rows 24 to 559 of the 600.
const int kNavBar = 40;

// Every picture starts from the same black ground, format and size, so two of them differ only
// where the models do.
QImage paint(const ScreenModel &model) {
    QImage image(kScreen, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    ScreenPainter::paint(painter, image.rect(), model);
    return image;
}

// The box of the pixels that differ between the two, between the bars.
QRect changed(const QImage &a, const QImage &b) {
    // Starts as a null rectangle, which uniting with a pixel simply replaces. Equal pictures leave
    // it null, and the caller sees that as empty.
    QRect box;
    for (int y = kStatusBar; y < kScreen.height() - kNavBar; ++y)
        for (int x = 0; x < kScreen.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

// Draws made-up screen models into images and compares the pixels, so neither the library nor a
// running front end is involved.
class TestMorvaneScreen : public QObject {
    Q_OBJECT
private slots:
    void hintsLandWhereTheEditorPlacedThem_data();
    void hintsLandWhereTheEditorPlacedThem();
    void numbersOutOfRangeAreDrawnAtTheEdge_data();
    void numbersOutOfRangeAreDrawnAtTheEdge();
    void keysAreShownByName_data();
    void keysAreShownByName();
};

void TestMorvaneScreen::hintsLandWhereTheEditorPlacedThem_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QPoint>("percent");
    // The expected pixel, worked out by hand from the 960 by 600 screen: for the fire row 85
    // percent of 960 is 816 and 75 percent of 600 is 450.
    QTest::addColumn<QPoint>("centre");
    QTest::newRow("tap near the top") << int(KeyBinding::Tap) << QPoint(10, 10) << QPoint(96, 60);
    QTest::newRow("tap in the middle") << int(KeyBinding::Tap) << QPoint(50, 50) << QPoint(480, 300);
    // Row 528 is close to the navigation bar but still above it, where changed() can see the hint.
    QTest::newRow("tap near the bottom") << int(KeyBinding::Tap) << QPoint(90, 88) << QPoint(864, 528);
    QTest::newRow("fire") << int(KeyBinding::Fire) << QPoint(85, 75) << QPoint(816, 450);
    QTest::newRow("aim cross") << int(KeyBinding::AimCross) << QPoint(60, 20) << QPoint(576, 120);
}

void TestMorvaneScreen::hintsLandWhereTheEditorPlacedThem() {
    QFETCH(int, kind);
    QFETCH(QPoint, percent);
    QFETCH(QPoint, centre);
    ScreenModel model;
    // The model has a game in front that is also listed as installed, which is the situation in
    // which its key map is shown.
    model.state.foreground = QStringLiteral("com.example.game");
    model.state.packages.insert(model.state.foreground, InstalledPackage{QStringLiteral("Game"), 1, {}, {}, -1});
    // Drawn before the binding is added, so that the hint is the only difference between the two
    // pictures.
    const QImage plain = paint(model);
    KeyBinding hint;
    hint.kind = KeyBinding::Kind(kind);
    hint.key = kind == KeyBinding::Tap ? QStringLiteral("J") : QString();
    hint.position = percent;
    model.keyMap.bindings.append(hint);
    const QRect box = changed(plain, paint(model));
    QVERIFY(!box.isEmpty());
    const QPoint drawnAt = box.center();
    // The distances across and down are added: 1 right and 2 down is 3 and passes. The slack is
    // for rounding and for shapes that are not quite even around their centre.
    QVERIFY2((drawnAt - centre).manhattanLength() <= 3,
             qPrintable(QStringLiteral("drawn at %1,%2").arg(drawnAt.x()).arg(drawnAt.y())));
}

void TestMorvaneScreen::numbersOutOfRangeAreDrawnAtTheEdge_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QPoint>("percent");
    QTest::addColumn<int>("radius");
    QTest::addColumn<QPoint>("edgePercent");
    QTest::addColumn<int>("edgeRadius");
    // Multiplied by the screen's width as an int, such a number would overflow, so it has to be
    // limited to 0 to 100 before it is used.
    QTest::newRow("tap far right") << int(KeyBinding::Tap) << QPoint(2147483647, 37) << 0 << QPoint(100, 37) << 0;
    // The lowest int is written as a difference because 2147483648 does not fit an int literal.
    QTest::newRow("tap far up") << int(KeyBinding::Tap) << QPoint(50, -2147483647 - 1) << 0 << QPoint(50, 0) << 0;
    QTest::newRow("fire far down") << int(KeyBinding::Fire) << QPoint(60, 2147483647) << 0 << QPoint(60, 100) << 0;
    // Here the position is ordinary and only the radius is out of range; it counts as 100.
    QTest::newRow("pad of any radius") << int(KeyBinding::SwipeHold) << QPoint(20, 70) << 2147483647 << QPoint(20, 70)
                                       << 100;
}

// A hand-edited map's numbers beyond the screen: the hint is drawn as at the screen's edge.
void TestMorvaneScreen::numbersOutOfRangeAreDrawnAtTheEdge() {
    QFETCH(int, kind);
    QFETCH(QPoint, percent);
    QFETCH(int, radius);
    QFETCH(QPoint, edgePercent);
    QFETCH(int, edgeRadius);
    // Builds a new model for each picture, so the two share nothing but the kind, the key and the
    // direction.
    auto drawn = [kind](QPoint at, int r) {
        ScreenModel model;
        model.state.foreground = QStringLiteral("com.example.game");
        model.state.packages.insert(model.state.foreground, InstalledPackage{QStringLiteral("Game"), 1, {}, {}, -1});
        KeyBinding hint;
        hint.kind = KeyBinding::Kind(kind);
        hint.key = QStringLiteral("J");
        hint.direction = QStringLiteral("Up");
        hint.position = at;
        hint.radius = r;
        model.keyMap.bindings.append(hint);
        return paint(model);
    };
    // The status bar shows the time of day: the two are compared when drawn within one minute.
    const auto minute = [] { return QTime::currentTime().toString(QStringLiteral("HH:mm")); };
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString before = minute();
        const QImage far = drawn(percent, radius);
        const QImage edge = drawn(edgePercent, edgeRadius);
        // The minute changed while drawing, so the clocks may differ; the pair is dropped and
        // drawn again, at most three times.
        if (minute() != before)
            continue;
        // Compares whole images, bars included, which is stricter than changed().
        QVERIFY(far == edge);
        return;
    }
    QFAIL("no two drawings within one minute");
}

void TestMorvaneScreen::keysAreShownByName_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<quint32>("keysym");
    QTest::addColumn<QString>("name");
    // The keysym is that of the small letter, 0x77, while the name shows the capital as printed on
    // the key.
    QTest::newRow("letter") << int(Qt::Key_W) << quint32(0x77) << QStringLiteral("W");
    QTest::newRow("space") << int(Qt::Key_Space) << quint32(0x20) << QStringLiteral("Space");
    QTest::newRow("arrow") << int(Qt::Key_Up) << quint32(0xff52) << QStringLiteral("Up");
    QTest::newRow("shift") << int(Qt::Key_Shift) << quint32(0xffe1) << QStringLiteral("Shift");
    // Common modifiers get a short name of their own: "Ctrl", not the keysym's name Control_L.
    QTest::newRow("control") << int(Qt::Key_Control) << quint32(0xffe3) << QStringLiteral("Ctrl");
    QTest::newRow("alt") << int(Qt::Key_Alt) << quint32(0xffe9) << QStringLiteral("Alt");
    QTest::newRow("meta") << int(Qt::Key_Meta) << quint32(0xffe7) << QStringLiteral("Meta");
    QTest::newRow("super") << int(Qt::Key_Super_L) << quint32(0xffeb) << QStringLiteral("Super_L");
    // Keys without such a short name are shown by the name of their X keysym.
    QTest::newRow("alt gr") << int(Qt::Key_AltGr) << quint32(0xfe03) << QStringLiteral("ISO_Level3_Shift");
    QTest::newRow("dead key") << int(Qt::Key_Dead_Grave) << quint32(0xfe50) << QStringLiteral("dead_grave");
    // With no keysym to ask, the Qt key code itself is shown in hexadecimal.
    QTest::newRow("no keysym") << int(Qt::Key_Hyper_L) << quint32(0) << QStringLiteral("0x1000056");
}

// The notice of the key held names it in text, never as the key code's broken characters.
void TestMorvaneScreen::keysAreShownByName() {
    QFETCH(int, key);
    QFETCH(quint32, keysym);
    QFETCH(QString, name);
    QCOMPARE(KeyName::of(key, keysym), name);
}

int main(int argc, char **argv) {
    // Has to be set before the application object exists, as that is when Qt picks its platform. A
    // GUI application is needed because the painter draws text.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestMorvaneScreen test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_morvane_screen.moc"
