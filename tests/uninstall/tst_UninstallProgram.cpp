// Uninstall.exe as a whole on an X server of the test's own, installed by Setrova's install
// worker beside the emulator edition: clicked through with real pointer events, it sends the
// feedback, removes everything, and however its window goes after that (its close button, a
// window manager's close, the window destroyed) it leaves a script that deletes the
// uninstaller and its folder once the process has gone. Closed on the reason page, it removes
// nothing. A box destroyed by another client counts as closed. However it ends, it leaves no
// entry in the window directory.
#include "PeerWait.h"
#include "UninstallFixture.h"
#include "XWindowRequests.h"

#include "PrivateDisplay.h"
#include "TestEnvironment.h"

#include <win/Shell.h>
#include <win/WindowDirectory.h>
#include <win/WindowEntryStore.h>
#include <win/WindowMessageServer.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace UninstallFixture;

namespace {

const QString kCaption = QStringLiteral("Kestrix助手卸载向导");
const QPoint kFirstReason(238, 157);
const QPoint kUninstallButton(543, 368);
const QPoint kCancelButton(640, 368);
const QPoint kTitleClose(705, 13);
// How long closes are tried on an uninstaller: it refuses them until its success page shows,
// and a machine running three times its load has needed more than 90 s for that.
constexpr int kEndLimitMs = 240000;

} // namespace

class TestUninstallProgram : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void removesTheProductAndItself_data();
    void removesTheProductAndItself();
    void cancelOnTheReasonPageRemovesNothing();
    void destroyedBoxCountsAsClosed_data();
    void destroyedBoxCountsAsClosed();
    void unusableSystemRootIsNamed();

private:
    bool startUninstaller();
    bool clickAt(const QPoint &point);
    // The uninstaller's box over its window (its caption is the window's), once the server
    // shows it; 0 when none came.
    quint64 waitForBox() const;
    // What the ended uninstaller left in the window directory: entry files and its socket.
    QStringList windowDirectoryLeftovers() const;

    PrivateDisplay m_display;
    std::unique_ptr<LocalService> m_service;
    std::unique_ptr<TestSystemRoot> m_root;
    Installation m_installation;
    QProcess m_uninstaller;
    quint64 m_nativeWindow = 0;
    qint64 m_pid = 0;
};

void TestUninstallProgram::initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs xdotool");
    // The pointer and the stacking of windows are this test's alone.
    QVERIFY2(m_display.start(), qPrintable(m_display.error()));
    m_display.exportToEnvironment();
    m_service = std::make_unique<LocalService>(QString(), QStringLiteral(KX_SOURCE_DIR "/config/deployment.ini"));
    QVERIFY(m_service->start());
}

void TestUninstallProgram::init() {
    m_root = std::make_unique<TestSystemRoot>(m_service->host());
    QFile program(QStringLiteral(KX_PROGRAM_DIR "/Uninstall.exe"));
    QVERIFY(program.open(QIODevice::ReadOnly));
    QString error;
    QVERIFY2(installProduct(win::driveRoot(QLatin1Char('D')) + QStringLiteral("/Kestrix Games"), program.readAll(),
                            &m_installation, &error),
             qPrintable(error));
    QVERIFY2(installEdition(&error), qPrintable(error));
    m_service->clearLog();
}

void TestUninstallProgram::cleanup() {
    if (m_uninstaller.state() != QProcess::NotRunning) {
        m_uninstaller.kill();
        m_uninstaller.waitForFinished();
    }
}

// Starts the installed Uninstall.exe on the X server and waits for its window.
bool TestUninstallProgram::startUninstaller() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The progress animation at a test's pace: the removal still ends before it shows its end.
    environment.insert(QStringLiteral("KX_UNINSTALL_STEP_MS"), QStringLiteral("20"));
    m_uninstaller.setProcessEnvironment(environment);
    m_uninstaller.setProcessChannelMode(QProcess::ForwardedChannels);
    m_uninstaller.start(m_installation.uninstaller, QStringList());
    if (!m_uninstaller.waitForStarted())
        return false;
    m_pid = m_uninstaller.processId();
    QDeadlineTimer deadline(kPeerWaitMs);
    while (!deadline.hasExpired()) {
        const auto entry =
            win::WindowDirectory::entry(win::WindowDirectory::findByTitle(kCaption, QStringLiteral("UnstallMainWnd")));
        // Placed before it is mapped: once the server shows it, it stays where clicks go.
        if (entry && entry->visible && entry->nativeId && isViewable(entry->nativeId)) {
            m_nativeWindow = entry->nativeId;
            return true;
        }
        QTest::qWait(50);
    }
    return false;
}

bool TestUninstallProgram::clickAt(const QPoint &point) {
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(m_nativeWindow),
                              QString::number(point.x()), QString::number(point.y()), QStringLiteral("click"),
                              QStringLiteral("1")}) == 0;
}

quint64 TestUninstallProgram::waitForBox() const {
    QDeadlineTimer deadline(kPeerWaitMs);
    while (!deadline.hasExpired()) {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                      QString::number(m_pid), QStringLiteral("--name"),
                      QLatin1Char('^') + kCaption + QLatin1Char('$')});
        search.waitForFinished();
        for (const QByteArray &line : search.readAllStandardOutput().split('\n')) {
            const quint64 window = line.trimmed().toULongLong();
            if (window && window != m_nativeWindow && isViewable(window))
                return window;
        }
        QTest::qWait(50);
    }
    return 0;
}

QStringList TestUninstallProgram::windowDirectoryLeftovers() const {
    // Read raw: the directory's readers prune the entries of ended processes.
    QStringList left = QDir(win::detail::WindowEntryStore::directory()).entryList(QDir::Files | QDir::System);
    const QString socket = win::detail::WindowMessageServer::socketPathFor(m_pid);
    if (QFileInfo::exists(socket) && !left.contains(QFileInfo(socket).fileName()))
        left << socket;
    return left;
}

void TestUninstallProgram::removesTheProductAndItself_data() {
    QTest::addColumn<QString>("ending");
    QTest::newRow("close button") << "button";
    QTest::newRow("window manager's close") << "manager";
    QTest::newRow("window destroyed") << "destroyed";
}

void TestUninstallProgram::removesTheProductAndItself() {
    QFETCH(QString, ending);
    QVERIFY(startUninstaller());
    QVERIFY(clickAt(kFirstReason));
    QVERIFY(clickAt(kUninstallButton));
    WAIT_COMPARE(m_service->requestsTo(QStringLiteral("/feedback/ajaxSubmit")).size(), 1, kPeerWaitMs);
    QCOMPARE(
        m_service->requestsTo(QStringLiteral("/feedback/ajaxSubmit")).first().value("query").toString(),
        QStringLiteral(
            "appid=TOPXUR&type=3&content=%E5%8A%A9%E6%89%8B%E5%87%BA%E4%BA%86%E9%97%AE%E9%A2%98%EF%BC%8C%E6%88%91%E8%"
            "A6%81%E9%87%8D%E8%A3%85%EF%BC%81&qq=&email="));

    // A close does nothing on the progress page; on the success page it ends the process. A
    // window destroyed from outside ends the run whenever it goes.
    WAIT_COMPARE(uninstallEvents(*m_service).size(), 2, kPeerWaitMs);
    if (ending == QLatin1String("destroyed"))
        QVERIFY(destroyWindow(m_nativeWindow));
    QDeadlineTimer deadline(kEndLimitMs);
    while (m_uninstaller.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        if (ending == QLatin1String("button"))
            clickAt(kTitleClose);
        else if (ending == QLatin1String("manager"))
            requestWindowClose(m_nativeWindow);
        m_uninstaller.waitForFinished(1000);
    }
    QCOMPARE(m_uninstaller.state(), QProcess::NotRunning);
    QCOMPARE(m_uninstaller.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_uninstaller.exitCode(), 0);
    QCOMPARE(windowDirectoryLeftovers(), QStringList());

    const QString script = win::shellFolder(win::ShellFolder::Temp) + QStringLiteral("/DeleteBat.bat");
    WAIT_VERIFY(!QFileInfo::exists(m_installation.programFolder), kPeerWaitMs);
    WAIT_VERIFY(!QFileInfo::exists(script), kPeerWaitMs);
    const QVector<QStringList> expectedRuns{{"VM-Quit.exe"}, {"VM-DeployTool_Uninstaller.exe", "-f"}};
    QCOMPARE(toolRuns(), expectedRuns);
    QVERIFY(!editionInstalled());
    QCOMPARE(startMenuLinks(), QStringList());
    QCOMPARE(otherLinks(), QStringList());
    QVERIFY(!uninstallEntryExists());
    QVERIFY(!autostartValueExists());
    // The source is the one the installer recorded in channel.dat.
    WAIT_COMPARE(uninstallEvents(*m_service), (QStringList{"uninstall_start@77", "uninstall_success@77"}), kPeerWaitMs);
}

void TestUninstallProgram::cancelOnTheReasonPageRemovesNothing() {
    QVERIFY(startUninstaller());
    QVERIFY(clickAt(kFirstReason));
    QVERIFY(clickAt(kCancelButton));
    QVERIFY(m_uninstaller.waitForFinished(kPeerWaitMs));
    QCOMPARE(m_uninstaller.exitCode(), 0);
    QCOMPARE(windowDirectoryLeftovers(), QStringList());
    // The collector has stopped, so whatever it had to send has gone out.
    QCOMPARE(uninstallEvents(*m_service), QStringList());
    QCOMPARE(m_service->requestsTo(QStringLiteral("/feedback/ajaxSubmit")).size(), 0);
    QVERIFY(QFileInfo::exists(m_installation.uninstaller));
    QVERIFY(QFileInfo::exists(m_installation.programFolder + QStringLiteral("/KX.exe")));
    QCOMPARE(startMenuLinks().size(), 2);
    QVERIFY(uninstallEntryExists());
    QVERIFY(editionInstalled());
}

void TestUninstallProgram::destroyedBoxCountsAsClosed_data() {
    QTest::addColumn<bool>("boxDestroyed");
    QTest::newRow("the box destroyed, then the window closed") << true;
    QTest::newRow("the window destroyed under its box") << false;
}

void TestUninstallProgram::destroyedBoxCountsAsClosed() {
    QFETCH(bool, boxDestroyed);
    QVERIFY(startUninstaller());
    // No reason chosen: the uninstaller asks for one in a box.
    QVERIFY(clickAt(kUninstallButton));
    const quint64 box = waitForBox();
    QVERIFY(box);
    QVERIFY(destroyWindow(boxDestroyed ? box : m_nativeWindow));
    if (boxDestroyed)
        QVERIFY(isViewable(m_nativeWindow));
    QDeadlineTimer deadline(kEndLimitMs);
    while (m_uninstaller.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        // A close that comes while the box still blocks the window is refused; the next one,
        // once the box has gone, ends the uninstaller.
        if (boxDestroyed)
            requestWindowClose(m_nativeWindow);
        m_uninstaller.waitForFinished(1000);
    }
    QCOMPARE(m_uninstaller.state(), QProcess::NotRunning);
    QCOMPARE(m_uninstaller.exitCode(), 0);
    QCOMPARE(windowDirectoryLeftovers(), QStringList());
    QVERIFY(QFileInfo::exists(m_installation.programFolder + QStringLiteral("/KX.exe")));
    QVERIFY(uninstallEntryExists());
}

// A system root that cannot be used (here a file, which stops writes also for root) is named,
// and the uninstaller ends with 1 instead of offering a removal it cannot do.
void TestUninstallProgram::unusableSystemRootIsNamed() {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root-file"));
    QFile file(root);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QProcess uninstaller;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KX_SYSTEM_ROOT"), root);
    uninstaller.setProcessEnvironment(environment);
    uninstaller.start(m_installation.uninstaller, QStringList());
    QVERIFY(uninstaller.waitForStarted(kPeerWaitMs));
    QVERIFY2(uninstaller.waitForFinished(kPeerWaitMs), "the uninstaller had not ended");
    const QByteArray error = uninstaller.readAllStandardError();
    QVERIFY2(error.contains(QFile::encodeName(root)), error.constData());
    QCOMPARE(uninstaller.exitStatus(), QProcess::NormalExit);
    QCOMPARE(uninstaller.exitCode(), 1);
    QVERIFY(uninstallEntryExists());
}

QTEST_GUILESS_MAIN(TestUninstallProgram)
#include "tst_UninstallProgram.moc"
