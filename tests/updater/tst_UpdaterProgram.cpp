// KX_Update.exe itself, copied into a test program folder and started as Halvex and Update
// start it, beside a KX.exe stand-in, against the local service.
#include "PrivateDisplay.h"
#include "TestWait.h"
#include "UpdaterFixture.h"

#include <win/Processes.h>
#include <win/Shell.h>
#include <win/WindowDirectory.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QtTest>

namespace {

// The test posts this to the updater's window from another process, so the number has to stay
// equal to the one the updater itself handles.
constexpr quint32 MSG_UPDATER_ACTIVATE = 0x467;
// Upper limit in milliseconds, so one minute. The waits built on it end as soon as their condition
// holds, so a large value costs time only when a test fails.
constexpr int LongWait = 60000;
// The order counts: firstRunRelaunchesInMenuMode compares the relaunched updater's whole command
// line with this list, element by element.
const QStringList MenuMode{QStringLiteral("-MeunOpenRun"), QStringLiteral("-VersionInfo:1.0.691"),
                           QStringLiteral("-UDID:TOPXUR")};

// Linux keeps the arguments of a process in /proc with a NUL after each. The result is an empty
// list when the process is gone or its entry cannot be opened.
QStringList commandLine(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList args;
    for (const QByteArray &arg : file.readAll().split('\0')) {
        // The NUL after the last argument leaves an empty piece at the end: "a\0-b\0" splits into
        // "a", "-b" and "". Dropping empty pieces also drops an argument that was really empty,
        // which MenuMode does not contain.
        if (!arg.isEmpty())
            args << QString::fromLocal8Bit(arg);
    }
    return args;
}

// The first updater window that carries the property "Update" and is shown.
std::optional<win::WindowEntry> shownUpdater() {
    for (const win::WindowEntry &entry : win::WindowDirectory::enumerate()) {
        // The owning process is not looked at, so a caller that cares which updater it found has
        // to compare the pid itself.
        if (entry.properties.value(QStringLiteral("Update")) == 1 && entry.visible)
            return entry;
    }
    return std::nullopt;
}

// For a process that this program did not start itself, such as a relaunched updater, where there
// is no QProcess to wait on.
bool waitGone(qint64 pid) {
    QDeadlineTimer deadline(LongWait);
    while (win::isProcessRunning(pid) && !deadline.hasExpired())
        QTest::qWait(50);
    // Asked once more instead of reporting the deadline, so a process that ends during the last
    // pause still counts as gone.
    return !win::isProcessRunning(pid);
}

} // namespace

// Each test runs the real program as a child process and judges it from outside: by exit code,
// windows, requests to the local service, files in the program folder and recorded starts of KX.
// The display is shared by all tests, the fixture is not.
class TestUpdaterProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void nothingToDoEndsAtOnce_data();
    void nothingToDoEndsAtOnce();
    void silentForcedUpdate();
    void endsDuringTheDownload();
    void rerunAfterAKillDuringUnpackingFinishes();
    void activateBringsTheWindowForward();
    void firstRunRelaunchesInMenuMode();
    void unusableSystemRootIsNamed();

private:
    QString updater() const { return m_fixture->programFolder() + QStringLiteral("/KX_Update.exe"); }
    void startUpdater(QProcess &process, const QStringList &arguments);
    // Made in init and dropped in cleanup, so every test gets a fresh installation and service.
    // updater() dereferences it and works only between those two calls.
    std::unique_ptr<UpdaterFixture> m_fixture;
    // The updaters' X server. It holds a connection of its own all along: a server whose last
    // client leaves resets, and a relaunched updater that connects just then is cut off.
    PrivateDisplay m_display;
};

void TestUpdaterProgram::initTestCase() {
    QVERIFY2(m_display.start(), qPrintable(m_display.error()));
}

// The order matters: the product has to be installed before the updater is copied into its program
// folder, and the cwd folder has to exist before startUpdater makes it the working directory.
void TestUpdaterProgram::init() {
    m_fixture = std::make_unique<UpdaterFixture>();
    QVERIFY(m_fixture->start());
    QVERIFY(m_fixture->installProduct());
    // QFile::copy does not overwrite, so this also fails if a file of that name is already in the
    // program folder.
    QVERIFY(QFile::copy(QStringLiteral(KX_PROGRAM_DIR "/KX_Update.exe"), updater()));
    QVERIFY(QDir().mkpath(m_fixture->root().path() + QStringLiteral("/cwd")));
}

void TestUpdaterProgram::cleanup() {
    m_fixture.reset();
}

// A failed QVERIFY in here leaves only this helper, not the calling test. The caller then goes on
// to its own waits with a process that is not running.
void TestUpdaterProgram::startUpdater(QProcess &process, const QStringList &arguments) {
    // The updater's output goes straight to the test's own, which helps in a log but leaves
    // nothing to read from the QProcess.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // This replaces the inherited environment as a whole, so what the display returns has to hold
    // everything the updater needs, not just the display's name.
    process.setProcessEnvironment(m_display.environment());
    // PathInfo lives in the current folder.
    process.setWorkingDirectory(m_fixture->root().path() + QStringLiteral("/cwd"));
    process.start(updater(), arguments);
    QVERIFY(process.waitForStarted(10000));
}

// Neither row passes a version or an id. The second shows that the menu switch by itself is not
// enough to start a check.
void TestUpdaterProgram::nothingToDoEndsAtOnce_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no arguments") << QStringList();
    QTest::newRow("menu mode alone") << QStringList{"-MeunOpenRun"};
}

void TestUpdaterProgram::nothingToDoEndsAtOnce() {
    QFETCH(QStringList, arguments);
    QProcess process;
    startUpdater(process, arguments);
    QVERIFY(process.waitForFinished(LongWait));
    // Checked before the exit code, because the code means nothing for a process that crashed.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // A clean exit alone could also follow a check that found no update; zero requests show that
    // the service was never asked.
    QCOMPARE(m_fixture->checkRequests(), 0);
}

void TestUpdaterProgram::silentForcedUpdate() {
    const QByteArray md5 = m_fixture->serveStandardPackage();
    QVERIFY(!md5.isEmpty());
    // An offer made with 1 is installed by a first run without any user. One made with 2 leads to
    // a relaunch instead, see firstRunRelaunchesInMenuMode.
    QVERIFY(m_fixture->setAnswer(m_fixture->offer(1, md5)));
    QProcess kx;
    kx.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    kx.start(m_fixture->programFolder() + QStringLiteral("/KX.exe"), {QStringLiteral("--stay")});
    // Waiting for the "ready" line makes sure KX is up before the updater looks for it. Only
    // standard error is forwarded, so standard output can still be read here.
    QVERIFY(kx.waitForReadyRead(15000));
    QCOMPARE(kx.readLine().trimmed(), QByteArray("ready"));

    QProcess process;
    startUpdater(process, {QStringLiteral("-ChromeFirstRun"), QStringLiteral("-VersionInfo:1.0.691"),
                           QStringLiteral("-UDID:TOPXUR")});
    // The running KX is asked, closed, and started again once the update is in.
    QVERIFY(kx.waitForFinished(LongWait));
    // The list is compared in order: KX is first asked whether it may end and only then told to
    // close.
    QCOMPARE(m_fixture->messages(), (QList<quint32>{win::WM_QUERYENDSESSION, win::WM_CLOSE}));
    QVERIFY(process.waitForFinished(LongWait));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(m_fixture->programFile(QStringLiteral("readme.txt")), QByteArray("new readme\n"));
    QCOMPARE(m_fixture->programFile(QStringLiteral("data/new.txt")), QByteArray("added\n"));
    QCOMPARE(m_fixture->displayVersion(), QStringLiteral("1.0.700"));
    QVERIFY(!QFileInfo::exists(m_fixture->versionFolderParent() + QStringLiteral("/1.0.600.0")));
    // Waited for, as the restarted KX may record its start only after the updater has exited. The
    // first entry is the test's own start with --stay, the second the updater's.
    WAIT_COMPARE(m_fixture->starts(), (QList<QStringList>{{"--stay"}, {"--callbyupdate"}}), LongWait);
}

void TestUpdaterProgram::endsDuringTheDownload() {
    QVERIFY(m_fixture->setAnswer(m_fixture->offer(1, m_fixture->serveStandardPackage())));
    LocalService::Fault slow;
    // The service holds the package back for five seconds, which is the time the test has to find
    // the window and close it.
    slow.delayMs = 5000;
    QVERIFY(m_fixture->setFault(QStringLiteral("/pkg/full.7z"), slow));
    QProcess process;
    startUpdater(process, {QStringLiteral("-ChromeFirstRun"), QStringLiteral("-VersionInfo:1.0.691"),
                           QStringLiteral("-UDID:TOPXUR")});
    // One request means that the download has begun, while the delay keeps it from being complete.
    WAIT_COMPARE(m_fixture->packageRequests(), 1, LongWait);
    // Looked up by property alone, without asking for a visible window as shownUpdater does,
    // because this run is not in menu mode.
    const win::WindowHandle window = win::WindowDirectory::findByProperty(QStringLiteral("Update"));
    QVERIFY(window);
    // The download still runs: it ends with the process.
    QVERIFY(win::WindowDirectory::post(window, win::WM_CLOSE));
    QVERIFY(process.waitForFinished(LongWait));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // The old text and the empty list of starts show that nothing was installed and KX was not
    // launched.
    QCOMPARE(m_fixture->programFile(QStringLiteral("readme.txt")), QByteArray("old readme\n"));
    QVERIFY(m_fixture->starts().isEmpty());
}

void TestUpdaterProgram::rerunAfterAKillDuringUnpackingFinishes() {
    // Large enough that the unpacking takes a moment.
    QByteArray filler(24 << 20, Qt::Uninitialized);
    // A fixed seed gives the same filler in every run, and bytes this irregular hardly compress.
    // The top byte is taken because the low bits of such a generator repeat quickly. The
    // multiplication wraps at 32 bits: the first step gives 3554416254, whose top byte is 211.
    quint32 seed = 12345;
    for (char &c : filler)
        c = char((seed = seed * 1103515245u + 12345u) >> 24);
    const QByteArray md5 =
        m_fixture->servePackage(QStringLiteral("big.7z"), {{QStringLiteral("readme.txt"), "new readme\n"},
                                                           {QStringLiteral("filler.bin"), filler}});
    QVERIFY(!md5.isEmpty());
    QVERIFY(m_fixture->setAnswer(m_fixture->offer(1, md5, QStringLiteral("big.7z"))));
    const QStringList firstRun{QStringLiteral("-ChromeFirstRun"), QStringLiteral("-VersionInfo:1.0.691"),
                               QStringLiteral("-UDID:TOPXUR")};
    const QDir temp(win::shellFolder(win::ShellFolder::Temp));
    // Lists the folder anew at each call, which the polling loop below depends on.
    const auto runFolders = [&] { return temp.entryList({QStringLiteral("KX_Update-*")}, QDir::Dirs); };

    QProcess killed;
    startUpdater(killed, firstRun);
    QDeadlineTimer deadline(LongWait);
    // Polled every half millisecond, since the kill has to land after the run folder appears and
    // before the unpacking is over.
    while (runFolders().isEmpty() && killed.state() == QProcess::Running && !deadline.hasExpired())
        QThread::usleep(500);
    QVERIFY2(!runFolders().isEmpty(), "the unpacking did not start");
    // On Linux this is SIGKILL, which the updater cannot catch. Its run folder therefore stays
    // behind, and QProcess reports a crash exit.
    killed.kill();
    QVERIFY(killed.waitForFinished(LongWait));
    QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
    QCOMPARE(runFolders().size(), 1);
    QCOMPARE(m_fixture->displayVersion(), QStringLiteral("1.0.691"));
    // The 7-Zip it had started may still be at work.
    WAIT_COMPARE(win::findProcessByName(QStringLiteral("7z.exe"), false), qint64(0), LongWait);

    QProcess rerun;
    startUpdater(rerun, firstRun);
    QVERIFY(rerun.waitForFinished(LongWait));
    QCOMPARE(rerun.exitCode(), 0);
    // The package was kept from the first run; the killed run's folder is gone.
    QCOMPARE(m_fixture->packageRequests(QStringLiteral("big.7z")), 1);
    QCOMPARE(runFolders(), QStringList());
    QCOMPARE(m_fixture->programFile(QStringLiteral("readme.txt")), QByteArray("new readme\n"));
    QCOMPARE(m_fixture->programFile(QStringLiteral("filler.bin")), filler);
    QCOMPARE(m_fixture->displayVersion(), QStringLiteral("1.0.700"));
    // A single entry also shows that the killed run had not started KX.
    WAIT_COMPARE(m_fixture->starts(), (QList<QStringList>{{"--callbyupdate"}}), LongWait);
}

void TestUpdaterProgram::activateBringsTheWindowForward() {
    QVERIFY(m_fixture->setAnswer(QJsonObject{{QStringLiteral("code"), -101}}));
    QProcess process;
    startUpdater(process, MenuMode);
    std::optional<win::WindowEntry> found;
    // The assignment sits inside the condition, so each try looks again and found keeps the window
    // of the successful one.
    WAIT_VERIFY((found = shownUpdater()).has_value(), LongWait);
    QCOMPARE(found->pid, process.processId());
    QCOMPARE(found->title, QStringLiteral("Kestrix助手 升级"));

    // Another window comes on top; the updater's activation message brings it back up.
    win::RegisteredWindow other(QStringLiteral("other"), QString(), [](quint32, quint64, qint64) { return 0; });
    other.setVisible(true);
    other.raise();
    // A higher stamp means nearer the top. Without this check the wait below could pass although
    // the message had done nothing.
    QVERIFY(win::WindowDirectory::entry(other.handle())->zStamp > win::WindowDirectory::entry(found->handle)->zStamp);
    QVERIFY(win::WindowDirectory::post(found->handle, MSG_UPDATER_ACTIVATE));
    WAIT_VERIFY(win::WindowDirectory::entry(found->handle)->zStamp >
                    win::WindowDirectory::entry(other.handle())->zStamp,
                LongWait);

    QVERIFY(win::WindowDirectory::post(found->handle, win::WM_CLOSE));
    QVERIFY(process.waitForFinished(LongWait));
    QCOMPARE(process.exitCode(), 0);
}

void TestUpdaterProgram::firstRunRelaunchesInMenuMode() {
    QVERIFY(m_fixture->setAnswer(m_fixture->offer(2, m_fixture->serveStandardPackage())));
    QProcess process;
    startUpdater(process, {QStringLiteral("-ChromeFirstRun"), QStringLiteral("-VersionInfo:1.0.691"),
                           QStringLiteral("-UDID:TOPXUR")});
    QVERIFY(process.waitForFinished(LongWait));
    QCOMPARE(process.exitCode(), 0);

    // The menu-mode run shows the offer and waits for the user.
    std::optional<win::WindowEntry> found;
    WAIT_VERIFY((found = shownUpdater()).has_value(), LongWait);
    QVERIFY(found->pid != process.processId());
    // The relaunch has to use the full path of the same program and swap the first-run switch for
    // the menu one, keeping version and id.
    QCOMPARE(commandLine(found->pid), QStringList{updater()} + MenuMode);
    QVERIFY(win::WindowDirectory::post(found->handle, win::WM_CLOSE));
    QVERIFY(waitGone(found->pid));
    // In menu mode the offer alone downloads nothing.
    QCOMPARE(m_fixture->packageRequests(), 0);
}

// A system root that cannot be used (here a file, which stops writes also for root) is named,
// and the run does not end as a run with nothing to do would.
void TestUpdaterProgram::unusableSystemRootIsNamed() {
    const QString root = m_fixture->root().path() + QStringLiteral("/root-file");
    QFile file(root);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Started by hand instead of through startUpdater, which would forward standard error and
    // leave nothing to read below.
    QProcess process;
    QProcessEnvironment environment = m_display.environment();
    environment.insert(QStringLiteral("KX_SYSTEM_ROOT"), root);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_fixture->root().path() + QStringLiteral("/cwd"));
    process.start(updater(), {QStringLiteral("-MeunOpenRun")});
    QVERIFY(process.waitForStarted(10000));
    QVERIFY2(process.waitForFinished(LongWait), "the updater had not ended");
    const QByteArray error = process.readAllStandardError();
    QVERIFY2(error.contains(QFile::encodeName(root)), error.constData());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // The same single argument ends with 0 in nothingToDoEndsAtOnce, so the 1 comes from the
    // unusable root.
    QCOMPARE(process.exitCode(), 1);
}

QTEST_GUILESS_MAIN(TestUpdaterProgram)
#include "tst_UpdaterProgram.moc"
