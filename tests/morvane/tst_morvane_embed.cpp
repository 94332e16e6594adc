// Under a real X server: the VM's front-end window never shows on the desktop by itself; an app
// launched offers it, found through the window directory it is embedded into a window of this
// process, shows and takes the keyboard there, and stays off the desktop when handed back.
#include "EditionPaths.h"
#include "MorvaneTestLibrary.h"
#include "WindowWait.h"

#include "win/Processes.h"
#include "win/WindowDirectory.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <QX11Info>
#include <QtTest>
#include <memory>

namespace {

using Void0 = int32_t(MORV_CALL *)();
using StrCtx = int32_t(MORV_CALL *)(const char *, void *);
using StrInt = int32_t(MORV_CALL *)(const char *, int32_t);
using Str = int32_t(MORV_CALL *)(const char *);
using Int = int32_t(MORV_CALL *)(int32_t);

const char *const kDragonRider = "com.kestrix.sample.dragonrider/com.kestrix.sample.dragonrider.MainActivity";

// The X11 parent of a window, from xwininfo.
quint64 parentOf(quint64 window) {
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), QString::number(window)});
    p.waitForFinished(10000);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-f]+)")).match(QString::fromLatin1(p.readAll()));
    return m.hasMatch() ? m.captured(1).toULongLong(nullptr, 16) : 0;
}

// The X11 map state of a window: "IsUnMapped", "IsUnviewable" or "IsViewable"; empty when there
// is no such window.
QString mapState(quint64 window) {
    if (!window)
        return {}; // xwininfo would wait for a click
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    p.waitForFinished(10000);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Map State: (\\w+)")).match(QString::fromLatin1(p.readAll()));
    return m.hasMatch() ? m.captured(1) : QString();
}

bool xdotool(const QStringList &args) {
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

} // namespace

class TestMorvaneEmbed : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void frontendEmbedsIntoAnotherProcess();
    void frontendLeavesTheDesktopWhenHandedBack();

private:
    QByteArray trace() const;

    QTemporaryDir m_root;
    MorvaneTestLibrary &m_lib = MorvaneTestLibrary::instance();
    quint64 m_frontend = 0;
    std::unique_ptr<QWidget> m_player;
    QPointer<QWindow> m_embedded;
};

QByteArray TestMorvaneEmbed::trace() const {
    QFile f(m_root.filePath(QStringLiteral("trace.jsonl")));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void TestMorvaneEmbed::initTestCase() {
    QVERIFY(m_root.isValid());
    qputenv("KX_SYSTEM_ROOT", m_root.filePath(QStringLiteral("system")).toUtf8());
    qputenv("KX_MORV_CONTROL", m_root.filePath(QStringLiteral("control.ini")).toUtf8());
    qputenv("KX_MORV_TRACE", m_root.filePath(QStringLiteral("trace.jsonl")).toUtf8());
    qputenv("KX_MORV_ICON_DIR", m_root.filePath(QStringLiteral("icon")).toUtf8());
    QFile control(m_root.filePath(QStringLiteral("control.ini")));
    QVERIFY(control.open(QIODevice::WriteOnly));
    control.write("[DotNet]\ndelay=0\n[Morv_InstallApk]\ndelay=0\n[Morv_LaunchApp]\ndelay=0\n");
    control.close();
    QVERIFY2(m_lib.load(), qPrintable(m_lib.error()));

    const QString files = MorvaneTestLibrary::programDir() + QStringLiteral("/service-data/files/");
    QCOMPARE(win::runAndWait(files + QStringLiteral("DotNet.exe"), {QStringLiteral("/q")}, 60000).exitCode, 0);
    QFile manifest(files + QStringLiteral("emulator.json"));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    const QString installer = files + QJsonDocument::fromJson(manifest.readAll()).object().value("file").toString();
    m_lib.fn<StrInt>("Morv_InstallEmulator")(QFile::encodeName(installer).constData(), 0);
    QCOMPARE(m_lib.next().code, 0);
}

void TestMorvaneEmbed::cleanupTestCase() {
    m_lib.fn<Void0>("Morv_ShutdownVm")();
    m_lib.next();
}

void TestMorvaneEmbed::frontendEmbedsIntoAnotherProcess() {
    m_lib.fn<Void0>("Morv_LaunchVm")();
    MorvEvent e = m_lib.next();
    QCOMPARE(e.type, int(morvane::LaunchVmDone));
    QCOMPARE(e.code, 0);
    // Up, registered, and nowhere on the desktop before a game is launched.
    const win::WindowHandle booted = win::WindowDirectory::findByTitle(QStringLiteral("Vemuro 应用播放器"));
    QVERIFY(booted);
    QVERIFY(!win::WindowDirectory::entry(booted)->visible);
    WAIT_VERIFY(win::WindowDirectory::entry(booted)->nativeId, kWindowWaitMs);
    const quint64 native = win::WindowDirectory::entry(booted)->nativeId;
    QCOMPARE(mapState(native), QStringLiteral("IsUnMapped"));
    QTest::qWait(300);
    QCOMPARE(mapState(native), QStringLiteral("IsUnMapped"));
    const QString apk =
        MorvaneTestLibrary::programDir() + QStringLiteral("/service-data/apks/com.kestrix.sample.dragonrider-12.apk");
    m_lib.fn<StrCtx>("Morv_InstallApk")(QFile::encodeName(apk).constData(), nullptr);
    QCOMPARE(m_lib.next().code, 0);
    m_lib.fn<StrCtx>("Morv_LaunchApp")(kDragonRider, nullptr);
    QCOMPARE(m_lib.next().code, 0);

    const win::WindowHandle handle = win::WindowDirectory::findByTitle(QStringLiteral("Vemuro 应用播放器"));
    QVERIFY(handle);
    const std::optional<win::WindowEntry> entry = win::WindowDirectory::entry(handle);
    QVERIFY(entry && entry->nativeId);
    QVERIFY(entry->pid != QCoreApplication::applicationPid());

    m_frontend = entry->nativeId;
    // Offered to a player, and still nowhere on the desktop.
    WAIT_VERIFY(win::WindowDirectory::entry(handle)->visible, 10000);
    QCOMPARE(mapState(m_frontend), QStringLiteral("IsUnMapped"));

    m_player = std::make_unique<QWidget>();
    QWidget &player = *m_player;
    player.setWindowTitle(QStringLiteral("player"));
    player.resize(1022, 638);
    QWindow *foreign = QWindow::fromWinId(WId(entry->nativeId));
    QVERIFY(foreign);
    m_embedded = foreign;
    QWidget *view = QWidget::createWindowContainer(foreign, &player);
    view->setGeometry(1, 37, 960, 600);
    player.show();
    QVERIFY(waitForExposed(&player));
    // The container places the foreign window into the player's native window.
    WAIT_COMPARE(parentOf(entry->nativeId), quint64(player.winId()), 10000);
    QCOMPARE(foreign->geometry(), QRect(1, 37, 960, 600));
    WAIT_COMPARE(mapState(m_frontend), QStringLiteral("IsViewable"), kWindowWaitMs);

    // The embedded window takes the keyboard. Other tests share the X server and may take the
    // focus in between, so focus and key are tried a few times.
    bool typed = false;
    for (int attempt = 0; attempt < 5 && !typed; ++attempt) {
        QVERIFY(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(entry->nativeId)}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("w")}));
        typed = QTest::qWaitFor([this] { return trace().contains("\"key\":\"W\""); }, 3000);
    }
    QVERIFY2(typed, "the front end received the key");
    QVERIFY(win::isProcessRunning(entry->pid));

    // The library takes it off and on the screen inside its host.
    QCOMPARE(m_lib.fn<Int>("Morv_SetFrontendVisible")(0), 0);
    WAIT_COMPARE(mapState(m_frontend), QStringLiteral("IsUnMapped"), 10000);
    QCOMPARE(m_lib.fn<Int>("Morv_SetFrontendVisible")(1), 0);
    WAIT_COMPARE(mapState(m_frontend), QStringLiteral("IsViewable"), 10000);
    QCOMPARE(parentOf(m_frontend), quint64(player.winId()));
}

// The player closes the way KX's does (hidden, the app stopped), then lets the window go.
void TestMorvaneEmbed::frontendLeavesTheDesktopWhenHandedBack() {
    QVERIFY(m_player && m_embedded);
    m_player->hide();
    QCOMPARE(m_lib.fn<Str>("Morv_StopApp")("com.kestrix.sample.dragonrider"), 0);
    QCOMPARE(m_lib.next().type, int(morvane::StopAppDone));
    WAIT_COMPARE(mapState(m_frontend), QStringLiteral("IsUnMapped"), 10000);

    m_embedded->hide();
    m_embedded->setParent(nullptr);
    m_player.reset();
    // Still there (handed back to the desktop's root before its host went), still unmapped.
    QTest::qWait(300);
    QCOMPARE(mapState(m_frontend), QStringLiteral("IsUnMapped"));

    // The next launch offers it again, and with no player to take it, it stays off the desktop;
    // so does a library asking to show it.
    m_lib.fn<StrCtx>("Morv_LaunchApp")(kDragonRider, nullptr);
    QCOMPARE(m_lib.next().code, 0);
    const win::WindowHandle handle = win::WindowDirectory::findByTitle(QStringLiteral("Vemuro 应用播放器"));
    WAIT_VERIFY(win::WindowDirectory::entry(handle)->visible, 10000);
    QCOMPARE(m_lib.fn<Int>("Morv_SetFrontendVisible")(0), 0);
    WAIT_VERIFY(!win::WindowDirectory::entry(handle)->visible, 10000);
    QCOMPARE(m_lib.fn<Int>("Morv_SetFrontendVisible")(1), 0);
    WAIT_VERIFY(win::WindowDirectory::entry(handle)->visible, 10000);
    QCOMPARE(mapState(m_frontend), QStringLiteral("IsUnMapped"));
    QCOMPARE(parentOf(m_frontend), quint64(QX11Info::appRootWindow()));
}

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "tst_morvane_embed needs an X server (run under xvfb-run)\n");
        return 77;
    }
    qunsetenv("QT_QPA_PLATFORM");
    QApplication app(argc, argv);
    TestMorvaneEmbed test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_morvane_embed.moc"
