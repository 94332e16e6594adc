// The private display: programs reach it, its screen can be read back, and a compositor can be
// switched on and off under a running application.
#include "PrivateDisplay.h"
#include "TestWait.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QWidget>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace {
// A limit only: a killed server has to get the CPU once to end, which a busy machine delays.
constexpr int kEndLimitMs = 60000;

// Gone, or ended and waiting only to be reaped.
bool isGone(qint64 pid) {
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && line.at(close + 2) == 'Z';
}
} // namespace

class TestPrivateDisplay : public QObject {
    Q_OBJECT

private slots:
    void programsStartOnIt();
    void compositorComesAndGoes();
    void grabShowsTheScreen_data();
    void grabShowsTheScreen();
    void windowManagerComesAndGoes_data();
    void windowManagerComesAndGoes();
    void endsWithTheProcessThatStartedIt_data();
    void endsWithTheProcessThatStartedIt();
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
    WAIT_COMPARE(display->grab(QRect(200, 170, 1, 1)).pixelColor(0, 0), colour, kWindowWaitMs);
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
    WAIT_VERIFY(widget.frameGeometry() != widget.geometry(), kWindowWaitMs);

    display->stopWindowManager();
    QVERIFY(!display->isWindowManagerRunning());
    QVERIFY(!display->isCompositorRunning());
}

// A test killed at the suite's limit, or left through exit() (QtTest's -functions), runs no
// destructor: its server, compositor, window manager and session bus go with it all the same.
void TestPrivateDisplay::endsWithTheProcessThatStartedIt_data() {
    QTest::addColumn<QString>("manager");
    QTest::addColumn<bool>("killed");
    QTest::newRow("killed, openbox and xcompmgr") << QStringLiteral("openbox") << true;
    QTest::newRow("exit(), xfwm4 and its bus") << QStringLiteral("xfwm4") << false;
}

void TestPrivateDisplay::endsWithTheProcessThatStartedIt() {
    QFETCH(QString, manager);
    QFETCH(bool, killed);
    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(QStringLiteral(KX_DISPLAY_HOLDER),
                 {manager, killed ? QStringLiteral("wait") : QStringLiteral("exit")});
    QDeadlineTimer deadline(kEndLimitMs * 2);
    while (!holder.canReadLine() && holder.state() != QProcess::NotRunning && !deadline.hasExpired())
        holder.waitForReadyRead(200);
    QVector<qint64> started;
    for (const QByteArray &id : holder.readLine().simplified().split(' '))
        if (id.toLongLong() > 0)
            started << id.toLongLong();
    QCOMPARE(started.size(), 3); // the server, the window manager, and xcompmgr or xfwm4's bus
    if (killed)
        holder.kill();
    QVERIFY(holder.waitForFinished(kEndLimitMs));
    WAIT_VERIFY(std::all_of(started.cbegin(), started.cend(), isGone), kEndLimitMs);
}

KX_PRIVATE_DISPLAY_TEST_MAIN(TestPrivateDisplay)
#include "tst_PrivateDisplay.moc"
