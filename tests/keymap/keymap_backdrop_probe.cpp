// Shows the key-mapping editor over a plain coloured window on the X server of $DISPLAY and
// prints what the screen shows in the editor's area: when it opened ("open"), after the window
// beneath changed colour ("changed"), after the editor was laid out again ("relaid"), and after
// the window beneath changed again and the map was cleared ("cleared"), each as
// "<moment> <red> <green> <blue>". For the backdrop test, on a private X server.
// Usage: keymap_backdrop_probe compositor|plain [switch]
// With "switch" it then prints "ready", waits for a line on stdin while the test starts or stops
// the compositing manager, and reports "switched" once the editor follows, and "live" after the
// window beneath turned blue again.
#include "KeyMappingDialog.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QX11Info>
#include <cstdio>

namespace {
const QRect kArea(100, 100, 640, 400);
// How long a window may take to settle on a slow, busy machine.
const int kSettle = 30000;

// The dim layer's colours over a red and over a blue window beneath.
const QColor kDimRed(75, 0, 0);
const QColor kDimBlue(0, 0, 75);

QRgb pixelSeen() {
    // Well below the tool bar, in the middle of the area.
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, kArea.center().x(), kArea.y() + 300, 1, 1)
        .toImage()
        .pixel(0, 0);
}

// Prints what the screen shows once it shows expected, or after ten seconds what it shows then:
// the screen is given the time it needs, and the test judges the colour.
void report(const char *moment, const QColor &expected) {
    const int tolerance = 12;
    auto near = [&](QRgb c) {
        return qAbs(qRed(c) - expected.red()) <= tolerance && qAbs(qGreen(c) - expected.green()) <= tolerance &&
               qAbs(qBlue(c) - expected.blue()) <= tolerance;
    };
    static_cast<void>(QTest::qWaitFor([&] { return near(pixelSeen()); }, kSettle));
    const QRgb c = pixelSeen();
    std::printf("%s %d %d %d\n", moment, qRed(c), qGreen(c), qBlue(c));
    std::fflush(stdout);
}

void paint(QWidget &w, Qt::GlobalColor colour) {
    QPalette palette = w.palette();
    palette.setColor(QPalette::Window, colour);
    w.setPalette(palette);
    w.update();
}
} // namespace

int main(int argc, char **argv) {
    qunsetenv("QT_QPA_PLATFORM");
    QApplication app(argc, argv);
    const bool compositor = argc > 1 && qstrcmp(argv[1], "compositor") == 0;
    if (!QTest::qWaitFor([&] { return QX11Info::isCompositingManagerRunning() == compositor; }, kSettle)) {
        std::fprintf(stderr, "compositing manager running: %d\n", int(QX11Info::isCompositingManagerRunning()));
        return 3;
    }

    QWidget beneath(nullptr, Qt::FramelessWindowHint);
    beneath.setAutoFillBackground(true);
    paint(beneath, Qt::red);
    beneath.setGeometry(kArea);
    beneath.show();
    // Drawn before the editor opens over it.
    if (!QTest::qWaitForWindowExposed(&beneath, kSettle) ||
        !QTest::qWaitFor([] { return pixelSeen() == qRgb(255, 0, 0); }, kSettle))
        return 4;

    KeyMappingDialog editor;
    editor.setGeometry(kArea);
    editor.layoutToolbar();
    editor.show();
    if (!QTest::qWaitForWindowExposed(&editor, kSettle))
        return 5;
    report("open", kDimRed);

    paint(beneath, Qt::blue);
    // Live through a compositor; the picture taken at opening without one.
    report("changed", compositor ? kDimBlue : kDimRed);

    editor.layoutToolbar();
    if (!QTest::qWaitFor([&] { return editor.isVisible() && !editor.isSteppingAside(); }, kSettle) ||
        !QTest::qWaitForWindowExposed(&editor, kSettle))
        return 6;
    report("relaid", kDimBlue);

    // Clearing starts afresh: what shows beneath is the game as it is now.
    paint(beneath, Qt::red);
    QPushButton *clear = editor.findChild<QPushButton *>(QStringLiteral("clearBtn"));
    if (!clear)
        return 10;
    clear->click();
    if (!QTest::qWaitFor([&] { return editor.isVisible() && !editor.isSteppingAside(); }, kSettle) ||
        !QTest::qWaitForWindowExposed(&editor, kSettle))
        return 11;
    report("cleared", kDimRed);
    if (argc < 3 || qstrcmp(argv[2], "switch") != 0)
        return 0;

    std::printf("ready\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 7;
    if (!QTest::qWaitFor([&] { return QX11Info::isCompositingManagerRunning() != compositor; }, kSettle))
        return 8;
    // Whatever the editor does to follow (a new picture of the game, or none), it ends shown.
    if (!QTest::qWaitFor([&] { return editor.isVisible() && !editor.isSteppingAside(); }, kSettle) ||
        !QTest::qWaitForWindowExposed(&editor, kSettle))
        return 9;
    report("switched", kDimRed);
    paint(beneath, Qt::blue);
    // A compositor that came shows the game live; without one the picture of the switch stays.
    report("live", compositor ? kDimRed : kDimBlue);
    return 0;
}
