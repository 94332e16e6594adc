// On a display of its own, bare or under a window manager: the front end is never a window of
// the desktop (never mapped as a child of the root, never framed or listed by a window manager)
// while games start in a player and end, it shows in a host that comes onto the screen after it
// took the front end in, and the .NET installer opens in the screen's centre.
#include "DesktopWindows.h"
#include "MorvaneTestLibrary.h"
#include "PrivateDisplay.h"
#include "TestWait.h"

#include "win/Processes.h"
#include "win/WindowDirectory.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <QX11Info>
#include <QtTest>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

using Void0 = int32_t(MORV_CALL *)();
using StrCtx = int32_t(MORV_CALL *)(const char *, void *);
using StrInt = int32_t(MORV_CALL *)(const char *, int32_t);
using Str = int32_t(MORV_CALL *)(const char *);

const char *const kDragonRider = "com.kestrix.sample.dragonrider/com.kestrix.sample.dragonrider.MainActivity";
const QString kTitle = QStringLiteral("Vemuro 应用播放器");
const int kWaitMs = 30000;

// Takes the front end in as the hall's player does: a window container in a window of this
// process, the view at (1, 37); gives it back to the desktop, hidden, when it goes.
class Host {
public:
    explicit Host(quint64 frontend) {
        m_widget.setWindowTitle(QStringLiteral("player"));
        m_widget.resize(1022, 638);
        m_widget.winId();
        m_foreign = QWindow::fromWinId(WId(frontend));
        m_view = QWidget::createWindowContainer(m_foreign, &m_widget);
        m_view->setGeometry(1, 37, 960, 600);
        m_widget.show();
    }
    ~Host() {
        m_widget.hide();
        if (m_foreign) {
            m_foreign->hide();
            m_foreign->setParent(nullptr);
        }
        delete m_view; // before the window it lies in, which would take the front end along
        // Handed back by the time the next game starts.
        xcb_connection_t *c = QX11Info::connection();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    void hide() { m_widget.hide(); }
    quint32 id() const { return quint32(m_widget.winId()); }

private:
    QWidget m_widget;
    QPointer<QWindow> m_foreign;
    QWidget *m_view = nullptr;
};

} // namespace

class TestMorvaneDesktop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void frontendIsNeverMappedOnTheDesktop();
    void frontendShowsOnceItsHostComesOnTheScreen();
    void frontendIsNeverManagedByAWindowManager_data();
    void frontendIsNeverManagedByAWindowManager();
    void dotNetInstallerOpensCentred();

private:
    void writeControl(const QByteArray &text);
    // The front end's decisions whether to show, oldest first.
    QVector<bool> placements() const;
    quint32 bootFrontend();
    // Launches the game, lets a new host take the front end and waits until it shows there.
    std::unique_ptr<Host> startGame(quint32 frontend, DesktopWindows &desktop);
    // Hides the host, stops the game and lets the host go, as the player does.
    void endGame(std::unique_ptr<Host> host);

    QTemporaryDir m_root;
    MorvaneTestLibrary &m_lib = MorvaneTestLibrary::instance();
};

void TestMorvaneDesktop::writeControl(const QByteArray &text) {
    QFile control(m_root.filePath(QStringLiteral("control.ini")));
    QVERIFY(control.open(QIODevice::WriteOnly));
    control.write("[Morv_InstallApk]\ndelay=0\n[Morv_LaunchApp]\ndelay=0\n" + text);
}

QVector<bool> TestMorvaneDesktop::placements() const {
    QFile trace(m_root.filePath(QStringLiteral("trace.jsonl")));
    QVector<bool> shown;
    if (!trace.open(QIODevice::ReadOnly))
        return shown;
    for (const QByteArray &line : trace.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("kind").toString() == QLatin1String("frontend") &&
            o.value("name").toString() == QLatin1String("placed"))
            shown.append(o.value("shown").toBool());
    }
    return shown;
}

void TestMorvaneDesktop::initTestCase() {
    QVERIFY(m_root.isValid());
    qputenv("KX_SYSTEM_ROOT", m_root.filePath(QStringLiteral("system")).toUtf8());
    qputenv("KX_MORV_CONTROL", m_root.filePath(QStringLiteral("control.ini")).toUtf8());
    qputenv("KX_MORV_ICON_DIR", m_root.filePath(QStringLiteral("icon")).toUtf8());
    qputenv("KX_MORV_TRACE", m_root.filePath(QStringLiteral("trace.jsonl")).toUtf8());
    writeControl("[DotNet]\ndelay=0\n");
    QVERIFY2(m_lib.load(), qPrintable(m_lib.error()));

    const QString files = MorvaneTestLibrary::programDir() + QStringLiteral("/service-data/files/");
    QCOMPARE(win::runAndWait(files + QStringLiteral("DotNet.exe"), {QStringLiteral("/q")}, 60000).exitCode, 0);
    QFile manifest(files + QStringLiteral("emulator.json"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    const QString installer = files + QJsonDocument::fromJson(manifest.readAll()).object().value("file").toString();
    m_lib.fn<StrInt>("Morv_InstallEmulator")(QFile::encodeName(installer).constData(), 0);
    QCOMPARE(m_lib.next().code, 0);
    const QString apk =
        MorvaneTestLibrary::programDir() + QStringLiteral("/service-data/apks/com.kestrix.sample.dragonrider-12.apk");
    bootFrontend();
    m_lib.fn<StrCtx>("Morv_InstallApk")(QFile::encodeName(apk).constData(), nullptr);
    QCOMPARE(m_lib.next().code, 0);
    m_lib.fn<Void0>("Morv_ShutdownVm")();
    QCOMPARE(m_lib.next().type, int(morvane::ShutdownVmDone));
}

void TestMorvaneDesktop::cleanup() {
    m_lib.fn<Void0>("Morv_ShutdownVm")();
    m_lib.next();
    PrivateDisplay::current()->stopWindowManager();
}

quint32 TestMorvaneDesktop::bootFrontend() {
    m_lib.fn<Void0>("Morv_LaunchVm")();
    const MorvEvent e = m_lib.next();
    if (e.type != int(morvane::LaunchVmDone) || e.code != 0)
        return 0;
    const win::WindowHandle handle = win::WindowDirectory::findByTitle(kTitle);
    const auto entry = handle ? win::WindowDirectory::entry(handle) : std::nullopt;
    return entry ? quint32(entry->nativeId) : 0;
}

std::unique_ptr<Host> TestMorvaneDesktop::startGame(quint32 frontend, DesktopWindows &desktop) {
    m_lib.fn<StrCtx>("Morv_LaunchApp")(kDragonRider, nullptr);
    if (m_lib.next().code != 0)
        return nullptr;
    const win::WindowHandle handle = win::WindowDirectory::findByTitle(kTitle);
    // Offered to the player.
    if (!QTest::qWaitFor([&] { return win::WindowDirectory::entry(handle)->visible; }, kWaitMs))
        return nullptr;
    auto host = std::make_unique<Host>(frontend);
    const quint32 hostId = host->id();
    if (!QTest::qWaitFor([&] { return desktop.parentOf(frontend) == hostId && desktop.isViewable(frontend); }, kWaitMs))
        return nullptr;
    return host;
}

void TestMorvaneDesktop::endGame(std::unique_ptr<Host> host) {
    host->hide();
    QCOMPARE(m_lib.fn<Str>("Morv_StopApp")("com.kestrix.sample.dragonrider"), 0);
    QCOMPARE(m_lib.next().type, int(morvane::StopAppDone));
    host.reset();
}

// Two games, the first one right after the front end started: the front end shows only inside
// its host, and at no moment as a window of the desktop.
void TestMorvaneDesktop::frontendIsNeverMappedOnTheDesktop() {
    DesktopWindows desktop;
    QVERIFY(desktop.isConnected());
    const quint32 frontend = bootFrontend();
    QVERIFY(frontend);
    QVector<quint32> hosts;
    for (int game = 0; game < 2; ++game) {
        std::unique_ptr<Host> host = startGame(frontend, desktop);
        QVERIFY2(host, "the front end shows inside its host");
        hosts.append(host->id());
        endGame(std::move(host));
    }
    const QVector<quint32> mapped = desktop.mappedOnTheDesktop();
    for (quint32 host : hosts)
        QVERIFY2(mapped.contains(host), "the hosts themselves are desktop windows");
    QVERIFY2(!mapped.contains(frontend), "the front end was mapped as a window of the desktop");
}

// As a window manager does: the host is mapped inside a frame that is not, takes the front end in
// (which stays hidden there, since nothing of it is on the screen), and only then is the frame
// mapped. The front end shows in its host then, and never on the desktop.
void TestMorvaneDesktop::frontendShowsOnceItsHostComesOnTheScreen() {
    DesktopWindows desktop;
    const quint32 frontend = bootFrontend();
    QVERIFY(frontend);
    m_lib.fn<StrCtx>("Morv_LaunchApp")(kDragonRider, nullptr);
    QCOMPARE(m_lib.next().code, 0);
    const win::WindowHandle handle = win::WindowDirectory::findByTitle(kTitle);
    WAIT_VERIFY(win::WindowDirectory::entry(handle)->visible, kWaitMs);

    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    const xcb_window_t frame = xcb_generate_id(c);
    const xcb_window_t host = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, frame, root, 100, 100, 1030, 660, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, host, frame, 4, 18, 1022, 638, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, host);
    const int decided = placements().size();
    xcb_reparent_window(c, frontend, host, 1, 37);
    xcb_flush(c);
    WAIT_VERIFY(placements().size() > decided, kWaitMs);
    QCOMPARE(placements().constLast(), false);
    QCOMPARE(desktop.parentOf(frontend), std::optional<quint32>(host));

    xcb_map_window(c, frame);
    xcb_flush(c);
    WAIT_VERIFY(desktop.isViewable(frontend), kWaitMs);
    QVERIFY(!desktop.mappedOnTheDesktop().contains(frontend));

    // Back to the desktop, hidden, as a player gives it back.
    xcb_unmap_window(c, frame);
    xcb_unmap_window(c, frontend);
    xcb_reparent_window(c, frontend, root, 0, 0);
    xcb_destroy_window(c, frame);
    xcb_flush(c);
    QCOMPARE(m_lib.fn<Str>("Morv_StopApp")("com.kestrix.sample.dragonrider"), 0);
    QCOMPARE(m_lib.next().type, int(morvane::StopAppDone));
    QVERIFY(!desktop.mappedOnTheDesktop().contains(frontend));
}

void TestMorvaneDesktop::frontendIsNeverManagedByAWindowManager_data() {
    QTest::addColumn<int>("manager");
    QTest::newRow("openbox") << int(PrivateDisplay::Openbox);
    QTest::newRow("xfwm4 with its compositor") << int(PrivateDisplay::Xfwm4Compositor);
}

// No frame, no state and no entry in the window manager's list (its taskbar's source), through
// two game starts.
void TestMorvaneDesktop::frontendIsNeverManagedByAWindowManager() {
    QFETCH(int, manager);
    PrivateDisplay *display = PrivateDisplay::current();
    QVERIFY2(display->startWindowManager(PrivateDisplay::WindowManager(manager)), qPrintable(display->error()));
    DesktopWindows desktop;
    const quint32 frontend = bootFrontend();
    QVERIFY(frontend);
    for (int game = 0; game < 2; ++game) {
        std::unique_ptr<Host> host = startGame(frontend, desktop);
        QVERIFY2(host, "the front end shows inside its host");
        // The manager handles requests in order: once it lists the host, mapped after the game
        // was offered, it has seen whatever the front end asked before.
        const quint32 hostId = host->id();
        WAIT_VERIFY(desktop.values(desktop.root(), "_NET_CLIENT_LIST").contains(hostId), kWaitMs);
        QVERIFY(!desktop.values(desktop.root(), "_NET_CLIENT_LIST").contains(frontend));
        QVERIFY(!desktop.hasProperty(frontend, "WM_STATE"));
        QVERIFY(!desktop.hasProperty(frontend, "_NET_FRAME_EXTENTS"));
        endGame(std::move(host));
        QVERIFY(!desktop.values(desktop.root(), "_NET_CLIENT_LIST").contains(frontend));
    }
}

// The installer's window opens in the middle of the screen, also with no window manager to
// place it.
void TestMorvaneDesktop::dotNetInstallerOpensCentred() {
    writeControl("[DotNet]\ndelay=600000\n");
    DesktopWindows desktop;
    QProcess installer;
    installer.start(MorvaneTestLibrary::programDir() + QStringLiteral("/service-data/files/DotNet.exe"), QStringList());
    QVERIFY(installer.waitForStarted());
    quint32 window = 0;
    WAIT_VERIFY(
        [&] {
            for (quint32 w : desktop.mappedOnTheDesktop())
                if (desktop.values(w, "_NET_WM_PID").value(0) == quint32(installer.processId()))
                    window = w;
            return window != 0;
        }(),
        kWaitMs);
    const std::optional<QRect> at = desktop.geometry(window);
    installer.kill();
    installer.waitForFinished();
    writeControl("[DotNet]\ndelay=0\n");
    QVERIFY(at);
    const QSize screen = PrivateDisplay::current()->screenSize();
    QCOMPARE(at->center(), QRect(QPoint(0, 0), screen).center());
}

KX_PRIVATE_DISPLAY_TEST_MAIN(TestMorvaneDesktop)
#include "tst_morvane_desktop.moc"
