// The private display: programs reach it, its screen can be read back, and a compositor can be
// switched on and off under a running application.
#include "PrivateDisplay.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtTest>

class TestPrivateDisplay : public QObject {
    Q_OBJECT

private slots:
    void programsStartOnIt();
    void compositorComesAndGoes();
    void grabShowsTheScreen_data();
    void grabShowsTheScreen();
    void windowManagerComesAndGoes_data();
    void windowManagerComesAndGoes();
    void cleanup();
};

// What a failed row started must not reach the next one.
void TestPrivateDisplay::cleanup() {
    PrivateDisplay::current()->stopWindowManager();
    PrivateDisplay::current()->stopCompositor();
}

void TestPrivateDisplay::programsStartOnIt() {
    PrivateDisplay *display = PrivateDisplay::current();
    QVERIFY(display);
    QVERIFY(display->name().startsWith(QLatin1Char(':')));
    QCOMPARE(qEnvironmentVariable("DISPLAY"), display->name());
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));

    QProcess info;
    info.setProcessEnvironment(display->environment());
    info.start(QStringLiteral("xdpyinfo"), QStringList());
    QVERIFY(info.waitForFinished(30000));
    QCOMPARE(info.exitCode(), 0);
    const QByteArray output = info.readAllStandardOutput();
    QVERIFY2(output.contains("1280x1024 pixels"), output.constData());
}

void TestPrivateDisplay::compositorComesAndGoes() {
    PrivateDisplay *display = PrivateDisplay::current();
    QVERIFY(!display->isCompositorRunning());
    QVERIFY2(display->startCompositor(), qPrintable(display->error()));
    QVERIFY(display->isCompositorRunning());
    display->stopCompositor();
    QVERIFY(!display->isCompositorRunning());
}

void TestPrivateDisplay::grabShowsTheScreen_data() {
    QTest::addColumn<bool>("compositor");
    QTest::newRow("plain") << false;
    QTest::newRow("composited") << true;
}

void TestPrivateDisplay::grabShowsTheScreen() {
    QFETCH(bool, compositor);
    PrivateDisplay *display = PrivateDisplay::current();
    if (compositor)
        QVERIFY2(display->startCompositor(), qPrintable(display->error()));

    const QColor colour(30, 160, 90);
    QWidget widget(nullptr, Qt::FramelessWindowHint);
    widget.setAutoFillBackground(true);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, colour);
    widget.setPalette(palette);
    widget.setGeometry(100, 120, 200, 100);
    widget.show();
    QVERIFY(waitForExposed(&widget));
    QTRY_COMPARE_WITH_TIMEOUT(display->grab(QRect(200, 170, 1, 1)).pixelColor(0, 0), colour, kWindowWaitMs);
    QCOMPARE(display->grab().size(), display->screenSize());

    display->stopCompositor();
}

void TestPrivateDisplay::windowManagerComesAndGoes_data() {
    QTest::addColumn<int>("manager");
    QTest::addColumn<bool>("composited");
    QTest::newRow("openbox") << int(PrivateDisplay::Openbox) << false;
    QTest::newRow("xfwm4") << int(PrivateDisplay::Xfwm4Compositor) << true;
}

void TestPrivateDisplay::windowManagerComesAndGoes() {
    QFETCH(int, manager);
    QFETCH(bool, composited);
    PrivateDisplay *display = PrivateDisplay::current();
    QVERIFY(!display->isWindowManagerRunning());
    QVERIFY2(display->startWindowManager(PrivateDisplay::WindowManager(manager)), qPrintable(display->error()));
    QVERIFY(display->isWindowManagerRunning());
    QCOMPARE(display->isCompositorRunning(), composited);

    // A managed window gets a frame: the manager tells its size through _NET_FRAME_EXTENTS.
    QWidget widget;
    widget.resize(200, 100);
    widget.show();
    QVERIFY(waitForExposed(&widget));
    QTRY_VERIFY_WITH_TIMEOUT(widget.frameGeometry() != widget.geometry(), kWindowWaitMs);

    display->stopWindowManager();
    QVERIFY(!display->isWindowManagerRunning());
    QVERIFY(!display->isCompositorRunning());
}

KX_PRIVATE_DISPLAY_TEST_MAIN(TestPrivateDisplay)
#include "tst_PrivateDisplay.moc"
