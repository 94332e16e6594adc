// A display whose window manager was killed: its root still names the manager's check window,
// which is gone. The programs start there with no toolkit error in their terminal, and the X
// errors of anything else still reach the toolkit's report.
#include "PrivateDisplay.h"
#include "TestEnvironment.h"
#include "TestWait.h"
#include "UpdaterFixture.h"

#include <GoneWindowManager.h>
#include <win/WindowDirectory.h>

#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QX11Info>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

constexpr int kWaitMs = 60000;

QStringList s_toolkitErrors;
QtMessageHandler s_previousHandler = nullptr;

void keepToolkitErrors(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (message.contains(QLatin1String("XCB error")))
        s_toolkitErrors << message;
    s_previousHandler(type, context, message);
}

xcb_atom_t atom(xcb_connection_t *connection, const QByteArray &name) {
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, false, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return result;
}

// The window the root names as its window manager's check window; 0 when none.
quint32 namedCheckWindow() {
    xcb_connection_t *connection = QX11Info::connection();
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, false, QX11Info::appRootWindow(),
                                                atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
                               nullptr);
    quint32 window = 0;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        window = *static_cast<const quint32 *>(xcb_get_property_value(reply));
    free(reply);
    return window;
}

bool windowExists(quint32 window) {
    xcb_connection_t *connection = QX11Info::connection();
    xcb_generic_error_t *error = nullptr;
    xcb_get_window_attributes_reply_t *reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), &error);
    free(reply);
    free(error);
    return reply != nullptr;
}

// A read of window's name as Qt does it, its error left to Qt's event queue.
void readNameUnchecked(quint32 window) {
    xcb_connection_t *connection = QX11Info::connection();
    xcb_get_property_unchecked(connection, false, window, atom(connection, "_NET_WM_NAME"), XCB_ATOM_ANY, 0, 1024);
    xcb_flush(connection);
}

// A window of the program that answers: its GUI thread has been at its events, X's first of all.
bool answers(qint64 pid) {
    for (const win::WindowEntry &entry : win::WindowDirectory::enumerate())
        if (entry.pid == pid && win::WindowDirectory::send(entry.handle, win::WM_NULL, 0, 0, 1000).delivered)
            return true;
    return false;
}

} // namespace

class TestGoneWindowManager : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void programsStartWithoutToolkitErrors_data();
    void programsStartWithoutToolkitErrors();
    void errorsOfOtherWindowsStillShow();

private:
    quint32 m_goneCheckWindow = 0;
};

void TestGoneWindowManager::initTestCase() {
    PrivateDisplay *display = PrivateDisplay::current();
    QVERIFY(display);
    // Killed, as a session that ends without its window manager's clean-up leaves it.
    QProcess manager;
    manager.setProcessEnvironment(display->environment());
    manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    manager.setStandardOutputFile(QProcess::nullDevice());
    manager.start(QStringLiteral("openbox"), QStringList());
    QVERIFY2(manager.waitForStarted(kWaitMs), qPrintable(manager.errorString()));
    WAIT_VERIFY(display->isWindowManagerRunning() && namedCheckWindow() != 0, kWaitMs);
    manager.kill();
    QVERIFY(manager.waitForFinished(kWaitMs));
    m_goneCheckWindow = namedCheckWindow();
    WAIT_VERIFY(!display->isWindowManagerRunning() && !windowExists(m_goneCheckWindow), kWaitMs);
    QVERIFY(m_goneCheckWindow != 0);
}

void TestGoneWindowManager::programsStartWithoutToolkitErrors_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("KX.exe") << QStringLiteral(KX_EXE) << QStringList();
    QTest::newRow("Setrova.exe") << QStringLiteral(SETROVA_EXE) << QStringList();
    QTest::newRow("Uninstall.exe") << QStringLiteral(UNINSTALL_EXE) << QStringList();
    QTest::newRow("KX_Update.exe") << QStringLiteral(UPDATER_EXE)
                                   << QStringList{QStringLiteral("-MeunOpenRun"),
                                                  QStringLiteral("-VersionInfo:1.0.691"),
                                                  QStringLiteral("-UDID:TOPXUR")};
}

// Each program's window answering: nothing of the toolkit's errors in its terminal.
void TestGoneWindowManager::programsStartWithoutToolkitErrors() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QProcess process;
    std::unique_ptr<TestSystemRoot> root;
    std::unique_ptr<UpdaterFixture> updater;
    if (program == QLatin1String(UPDATER_EXE)) {
        // The updater shows its dialog for an installed product the service answers for.
        updater = std::make_unique<UpdaterFixture>();
        QVERIFY(updater->start());
        QVERIFY(updater->installProduct());
        QVERIFY(updater->setAnswer(QJsonObject{{QStringLiteral("code"), -101}}));
        const QString copy = updater->programFolder() + QStringLiteral("/KX_Update.exe");
        QVERIFY(QFile::copy(program, copy));
        program = copy;
        const QString cwd = updater->root().path() + QStringLiteral("/cwd");
        QVERIFY(QDir().mkpath(cwd));
        process.setWorkingDirectory(cwd);
    } else {
        // No service: every request of the programs fails at once.
        root = std::make_unique<TestSystemRoot>(QStringLiteral("127.0.0.1:9"));
    }
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start(program, arguments);
    QVERIFY2(process.waitForStarted(kWaitMs), qPrintable(process.errorString()));
    WAIT_VERIFY(answers(process.processId()), kWaitMs);
    process.terminate();
    if (!process.waitForFinished(kWaitMs))
        process.kill();
    QVERIFY2(process.state() == QProcess::NotRunning || process.waitForFinished(kWaitMs), "the program had not ended");
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(!errors.contains(QLatin1String("XCB error")), qPrintable(errors));
    QVERIFY(!windowExists(m_goneCheckWindow));
}

// Only the gone check window's errors are taken off: the same read of another window that is
// gone is still reported.
void TestGoneWindowManager::errorsOfOtherWindowsStillShow() {
    GoneWindowManager::ignoreItsCheckWindow();
    s_toolkitErrors.clear();
    s_previousHandler = qInstallMessageHandler(keepToolkitErrors);
    xcb_connection_t *connection = QX11Info::connection();
    const quint32 other = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, other, QX11Info::appRootWindow(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_destroy_window(connection, other);
    readNameUnchecked(m_goneCheckWindow);
    readNameUnchecked(other);
    // In order: once the other window's error is in, the check window's would be too.
    const QString otherId = QStringLiteral("resource id: %1,").arg(other);
    const auto reported = [&] {
        return std::any_of(s_toolkitErrors.begin(), s_toolkitErrors.end(),
                           [&](const QString &e) { return e.contains(otherId); });
    };
    WAIT_VERIFY2(reported(), s_toolkitErrors.join(QLatin1Char('\n')), kWaitMs);
    qInstallMessageHandler(s_previousHandler);
    QCOMPARE(s_toolkitErrors.size(), 1);
}

KX_PRIVATE_DISPLAY_TEST_MAIN(TestGoneWindowManager)
#include "tst_GoneWindowManager.moc"
