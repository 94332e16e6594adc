// The library's operations against the real edition: installed from its archive, the front end
// as a process, packages installed into the emulator, scripted failures, shutdown with work
// pending, and the vendor tools.
#include "ApkWriter.h"
#include "EditionPaths.h"
#include "EditionState.h"
#include "MorvaneTestLibrary.h"
#include "PeerWait.h"

#include "win/NamedMutex.h"
#include "win/Processes.h"
#include "win/Registry.h"
#include "win/WindowDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using Void0 = int32_t(MORV_CALL *)();
using Str = int32_t(MORV_CALL *)(const char *);
using StrCtx = int32_t(MORV_CALL *)(const char *, void *);
using StrInt = int32_t(MORV_CALL *)(const char *, int32_t);
using Buf = int32_t(MORV_CALL *)(char *);
using IntBufInt = int32_t(MORV_CALL *)(int32_t, char *, int32_t);
using BufInt = int32_t(MORV_CALL *)(char *, int32_t);
using Int = int32_t(MORV_CALL *)(int32_t);
using Bool0 = bool(MORV_CALL *)();

// The game that most tests install, launch and stop. sample() joins this name with a version code
// to find its archive: start() installs version 4, and installFailures() offers version 3 as the
// older one.
const char *const kStarfleet = "com.kestrix.sample.starfleet";

// Whether the process waits for a whole-file lock (the kernel lists the request, marked "->").
bool isStopped(qint64 pid) {
    // A process that has ended has no stat file, so the open fails and it counts as not stopped.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The program name stands in brackets and may itself hold spaces or brackets, so the last ')'
    // is the one that ends it. In "812 (VM-Quit.exe) T 1" it is at index 16, and the state letter
    // two further on, at 18.
    const int close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && line.at(close + 2) == 'T';
}

// Reads the kernel's lock table anew on each call, so a test can poll it until the process is seen
// waiting.
bool waitsForFileLock(qint64 pid) {
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        // The kernel pads its columns with spaces; simplified() joins each run into one, so that
        // the field numbers hold.
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A waiting request reads like "1: -> FLOCK ADVISORY WRITE 4321 08:02:77 0 EOF", which
        // puts the pid at index 5. A lock already held has no arrow, so its index 1 is the lock
        // type and it does not match. The size check also skips the empty piece after the last
        // newline.
        if (fields.size() > 5 && fields.at(1) == "->" && fields.at(2) == "FLOCK" && fields.at(5).toLongLong() == pid)
            return true;
    }
    return false;
}

// Operations the tables start by number.
enum Op { InstallApk, UninstallApk, LaunchApp, Shake, GoBack, LaunchVm };

} // namespace

// Tells one continuous story about a single installed edition: Qt Test runs the slots in the order
// declared, and many start from what an earlier one left, such as the installed emulator, a
// running machine or an installed game. Moving, removing or running a test alone can therefore
// break later ones. The usual pattern is to write the control file with script(), begin an
// operation, then take its completion from the library's event queue with expectEvent().
class TestMorvaneOperations : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    // Runs before each row of a table as well as before each plain test, so a row never inherits
    // the script of the row before.
    void init();
    void dotNetInstallerMarksTheRuntime();
    void badInstallersAreRefused_data();
    void badInstallersAreRefused();
    void installEmulatorWritesFilesAndRegistry();
    void operationsWithoutVmFail_data();
    void operationsWithoutVmFail();
    void staleFrontendPidIsNotTrusted();
    void frontendStillGoingDownKeepsTheMachine();
    void launchVmStartsTheFrontend();
    void installLaunchAndStopAGame();
    void frontendFollowsTheAppInFront();
    void installFailures_data();
    void installFailures();
    void installDescriptions_data();
    void installDescriptions();
    void scriptedFailures_data();
    void scriptedFailures();
    void volumeAndKeyMap();
    void shutdownCompletesPendingOperationsOnce();
    void reinstallCancelsPendingOperations();
    void uninstallAGame();
    void vmQuitStopsTheFrontend();
    void vmQuitLeavesAFrontendStartedBeforeItEnds();
    void deployToolRemovesTheEdition();

private:
    void script(const QByteArray &ini);
    MorvEvent expectEvent(int type);
    QString sample(const char *package, int versionCode) const;
    QString installerArchive() const;
    QString editionTool(const QString &exe) const { return EditionPaths::installDir() + exe; }
    void start(Op op, void *context);
    QString frontApp();
    int runTool(const QString &path, const QStringList &args);

    // Holds the emulated system, the control file, the trace and the installers the tests make up;
    // it is removed together with the test object.
    QTemporaryDir m_root;
    MorvaneTestLibrary &m_lib = MorvaneTestLibrary::instance();
    // Only the addresses matter: each is handed over as an operation's context and must come back
    // in its event. Operations pending together use different elements, so that one cannot pass
    // for another.
    int m_context[8] = {};
};

// Replaces the whole control file, so entries that init() wrote are gone unless the new text
// repeats them. The file is closed on return, which puts the text on disk before the caller's next
// operation.
void TestMorvaneOperations::script(const QByteArray &ini) {
    QFile f(m_root.filePath(QStringLiteral("control.ini")));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(ini);
}

// Takes one event off the queue whatever its type. A different type is only logged here, to
// explain a failure; the caller's own comparisons decide the result.
MorvEvent TestMorvaneOperations::expectEvent(int type) {
    const MorvEvent e = m_lib.next();
    if (e.type != type)
        qWarning("expected event %d, got %d (code %d)", type, e.type, e.code);
    return e;
}

// For the starfleet package and version 4 this gives
// service-data/apks/com.kestrix.sample.starfleet-4.apk below the program directory.
QString TestMorvaneOperations::sample(const char *package, int versionCode) const {
    return MorvaneTestLibrary::programDir() +
           QStringLiteral("/service-data/apks/%1-%2.apk").arg(QLatin1String(package)).arg(versionCode);
}

// The archive's file name is read from emulator.json, so a new edition needs no change in the
// tests.
QString TestMorvaneOperations::installerArchive() const {
    QFile f(MorvaneTestLibrary::programDir() + QStringLiteral("/service-data/files/emulator.json"));
    f.open(QIODevice::ReadOnly);
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    return MorvaneTestLibrary::programDir() + QStringLiteral("/service-data/files/") + o.value("file").toString();
}

// Only begins the operation; the result arrives later as the event eventOf() names, and the caller
// has to take it or it disturbs the next expectation. The context is passed on for install,
// uninstall and launch app; the other three calls have no parameter for it.
void TestMorvaneOperations::start(Op op, void *context) {
    // Named rather than passed as a temporary because constData() points into it: the path stays
    // readable until start() returns.
    const QByteArray apk = QFile::encodeName(sample(kStarfleet, 4));
    switch (op) {
    case InstallApk:
        m_lib.fn<StrCtx>("Morv_InstallApk")(apk.constData(), context);
        break;
    case UninstallApk:
        m_lib.fn<StrCtx>("Morv_UninstallApk")(kStarfleet, context);
        break;
    case LaunchApp:
        m_lib.fn<StrCtx>("Morv_LaunchApp")("com.kestrix.sample.starfleet/com.kestrix.sample.starfleet.MainActivity",
                                           context);
        break;
    case Shake:
        m_lib.fn<Void0>("Morv_Shake")();
        break;
    case GoBack:
        m_lib.fn<Void0>("Morv_GoBack")();
        break;
    case LaunchVm:
        m_lib.fn<Void0>("Morv_LaunchVm")();
        break;
    }
}

// An empty result means either that no app is in front or that the call failed. A test that must
// tell the two apart calls the entry itself and looks at its code.
QString TestMorvaneOperations::frontApp() {
    char buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    return m_lib.fn<Buf>("Morv_GetLastDisplayedApp")(buffer) == 0 ? QString::fromLatin1(buffer) : QString();
}

// A tool that does not start or runs past 60 seconds gives -1000, which no test expects, so it
// cannot be mistaken for an exit code of 0, 1 or 2.
int TestMorvaneOperations::runTool(const QString &path, const QStringList &args) {
    const win::RunResult r = win::runAndWait(path, args, 60000);
    return r.started && r.finished ? r.exitCode : -1000;
}

static int eventOf(Op op) {
    // Indexed by Op, so the order has to follow the enum: Shake is 3 and picks ShakeDone. A new
    // operation needs its entry at the same place in both.
    const int events[] = {morvane::InstallApkDone, morvane::UninstallApkDone, morvane::LaunchAppDone,
                          morvane::ShakeDone,      morvane::GoBackDone,       morvane::LaunchVmDone};
    return events[op];
}

void TestMorvaneOperations::initTestCase() {
    QVERIFY(m_root.isValid());
    // The environment is set before the library is loaded, so the library cannot have read it too
    // early, and everything it keeps lands below the temporary directory.
    qputenv("KX_SYSTEM_ROOT", m_root.filePath(QStringLiteral("system")).toUtf8());
    qputenv("KX_MORV_CONTROL", m_root.filePath(QStringLiteral("control.ini")).toUtf8());
    qputenv("KX_MORV_TRACE", m_root.filePath(QStringLiteral("trace.jsonl")).toUtf8());
    qputenv("KX_MORV_ICON_DIR", m_root.filePath(QStringLiteral("icon")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen"); // the front end draws without a display here
    QVERIFY2(m_lib.load(), qPrintable(m_lib.error()));
    QVERIFY(QFileInfo::exists(installerArchive()));
}

void TestMorvaneOperations::cleanupTestCase() {
    // Ends a front end that a failed test may have left running, before the temporary directory it
    // uses goes away. With the machine already stopped the call still completes with an event, so
    // next() has one to take.
    m_lib.fn<Void0>("Morv_ShutdownVm")();
    m_lib.next();
}

void TestMorvaneOperations::init() {
    // Takes out the waiting time and drops results or long delays left by the previous test. Tests
    // that need an operation to stay pending write their own script afterwards.
    script("[Morv_InstallApk]\ndelay=0\n[Morv_UninstallApk]\ndelay=0\n[Morv_LaunchApp]\ndelay=0\n"
           "[Morv_Shake]\ndelay=0\n[Morv_GoBack]\ndelay=0\n[Morv_StopApp]\ndelay=0\n[DotNet]\ndelay=0\n");
    // An event still queued here would be taken by the next expectEvent() as the answer to a
    // different call, and every later check would be off by one.
    QVERIFY2(m_lib.drain(0).isEmpty(), "no event left over from the previous test");
}

void TestMorvaneOperations::dotNetInstallerMarksTheRuntime() {
    auto netFx = m_lib.fn<Bool0>("Morv_NetFxInstalled");
    const QString dotNet = MorvaneTestLibrary::programDir() + QStringLiteral("/service-data/files/DotNet.exe");
    // Holds only while nothing has marked the runtime yet, which is why this test comes first. The
    // mark it leaves is needed again by deployToolRemovesTheEdition().
    QVERIFY(!netFx());
    // A scripted exit code of 1 plays a failed setup: the code must reach the caller and the
    // runtime must stay unmarked.
    script("[DotNet]\ndelay=0\nresults=1\n");
    QCOMPARE(runTool(dotNet, {QStringLiteral("/q")}), 1);
    QVERIFY(!netFx());
    script("[DotNet]\ndelay=0\n");
    QCOMPARE(runTool(dotNet, {QStringLiteral("/q")}), 0);
    QVERIFY(netFx());
}

void TestMorvaneOperations::badInstallersAreRefused_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::newRow("missing") << m_root.filePath(QStringLiteral("none.7z")) << int(morvane::InstallerMissing);
    // Still open when the row is added, but closed when this function returns. The rows run after
    // that, so the test finds the text on disk.
    QFile text(m_root.filePath(QStringLiteral("notes.7z")));
    text.open(QIODevice::WriteOnly);
    text.write("not an archive");
    QTest::newRow("text file") << text.fileName() << int(morvane::InstallerDamaged);
    // Writes a small archive and returns its path; the file is closed as the lambda ends.
    auto zip = [this](const QString &name, const ZipEntries &entries) {
        QFile f(m_root.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(ApkWriter::zip(entries));
        return f.fileName();
    };
    // A readable archive that has no edition.ini: being able to unpack it is not enough.
    QTest::newRow("no edition") << zip("plain.zip", {{"readme.txt", "hello"}}) << int(morvane::InstallerDamaged);
    // Includes an edition.ini, so that the entry climbing out of the target directory is what has
    // to get the archive refused, not a missing edition as in the row above.
    QTest::newRow("escaping name") << zip("slip.zip",
                                          {{"edition.ini", "[Edition]\nVersion=9\n"}, {"../../evil.txt", "x"}})
                                   << int(morvane::InstallerDamaged);
}

void TestMorvaneOperations::badInstallersAreRefused() {
    QFETCH(QString, path);
    QFETCH(int, code);
    // The encoded path is a temporary that lives until the end of this statement, so its pointer
    // is valid for the whole call.
    m_lib.fn<StrInt>("Morv_InstallEmulator")(QFile::encodeName(path).constData(), 0);
    const MorvEvent e = expectEvent(morvane::InstallEmulatorDone);
    QCOMPARE(e.code, code);
    QVERIFY(!m_lib.fn<Bool0>("Morv_EmulatorInstalled")());
    // A refused installer must leave nothing behind: no install directory and, for the escaping
    // name, no file above it.
    QVERIFY(!QFileInfo::exists(EditionPaths::defaultInstallDir()));
    QVERIFY(!QFileInfo::exists(m_root.filePath(QStringLiteral("system/drives/evil.txt"))));
}

void TestMorvaneOperations::installEmulatorWritesFilesAndRegistry() {
    // KX caches the installer as cache/MorvCore_<version>, without an extension.
    const QString cached = m_root.filePath(QStringLiteral("cache/MorvCore_2"));
    // Copying the archive under a name without an extension means that the library has to
    // recognise its format from the content.
    QVERIFY(QDir().mkpath(QFileInfo(cached).absolutePath()) && QFile::copy(installerArchive(), cached));
    m_lib.fn<StrInt>("Morv_InstallEmulator")(QFile::encodeName(cached).constData(), 0);
    const MorvEvent e = expectEvent(morvane::InstallEmulatorDone);
    QCOMPARE(e.code, 0);
    // The completion is delivered on a thread other than the one that called, so client code has
    // to expect its callback there.
    QVERIFY(e.thread != std::this_thread::get_id());

    win::Registry reg;
    const QString dir = reg.stringValue(win::Hive::LocalMachine, EditionPaths::editionKey(), "InstallDir");
    QCOMPARE(dir, EditionPaths::defaultInstallDir());
    // Tools are found by appending their name directly to the directory, as editionTool() does, so
    // the separator has to be part of the stored value.
    QVERIFY(dir.endsWith('/'));
    for (const char *exe : {"VemuroPlayer.exe", "VM-Quit.exe", "VM-DeployTool_Uninstaller.exe"})
        QVERIFY2(QFileInfo(dir + QLatin1String(exe)).isExecutable(), exe);
    const QString fb = EditionPaths::frameBufferKey();
    // Window and guest both start at 960 by 600; frontendFollowsTheAppInFront() expects this size
    // before it launches a portrait game.
    QCOMPARE(reg.value(win::Hive::LocalMachine, fb, "WindowWidth")->toDWord(), 960u);
    QCOMPARE(reg.value(win::Hive::LocalMachine, fb, "WindowHeight")->toDWord(), 600u);
    QCOMPARE(reg.value(win::Hive::LocalMachine, fb, "GuestWidth")->toDWord(), 960u);
    QCOMPARE(reg.value(win::Hive::LocalMachine, fb, "GuestHeight")->toDWord(), 600u);
    QVERIFY(reg.value(win::Hive::LocalMachine, fb, "Depth"));
    const QString path = reg.stringValue(win::Hive::LocalMachine, EditionPaths::sharedFolderKey(), "Path");
    // Checked first, because an empty path would make the next check look for /UserFiles at the
    // root of the file system.
    QVERIFY(!path.isEmpty());
    QVERIFY(QFileInfo(path + QStringLiteral("/UserFiles")).isDir());

    QVERIFY(m_lib.fn<Bool0>("Morv_EmulatorInstalled")());
    char version[64] = {};
    QCOMPARE(m_lib.fn<BufInt>("Morv_GetEmuVersion")(version, 64), 0);
    // The version given through the C interface and the one in the registry have to agree, since a
    // client may read either.
    QCOMPARE(QString::fromLatin1(version),
             reg.stringValue(win::Hive::LocalMachine, EditionPaths::editionKey(), "Version"));
    QVERIFY(QString::fromLatin1(version).contains(QLatin1String(".582")));
}

void TestMorvaneOperations::operationsWithoutVmFail_data() {
    QTest::addColumn<int>("op");
    // Launching the machine is not in the table, as it is the one operation that does not need a
    // running machine.
    QTest::newRow("install") << int(InstallApk);
    QTest::newRow("uninstall") << int(UninstallApk);
    QTest::newRow("launch app") << int(LaunchApp);
    QTest::newRow("shake") << int(Shake);
    QTest::newRow("go back") << int(GoBack);
}

// Relies on running after the install and before any test that leaves the machine up. The refusal
// still comes as an event, the same way as a success.
void TestMorvaneOperations::operationsWithoutVmFail() {
    QFETCH(int, op);
    start(Op(op), &m_context[0]);
    const MorvEvent e = expectEvent(eventOf(Op(op)));
    QCOMPARE(e.code, int(morvane::VmNotRunning));
    if (op != Shake && op != GoBack)
        QCOMPARE(e.data, static_cast<void *>(&m_context[0]));
    // Stopping an app is refused at once through the return value and queues no event, which the
    // drain after it confirms.
    QVERIFY(m_lib.fn<Str>("Morv_StopApp")(kStarfleet) != 0);
    // Waits 200 ms for a second completion of the same operation; none may come.
    QVERIFY(m_lib.drain(200).isEmpty());
}

// The state still names a pid that now belongs to an unrelated process: the machine counts as
// stopped, that process is left alone, and a launch starts a front end of its own.
void TestMorvaneOperations::staleFrontendPidIsNotTrusted() {
    // A plain sleep plays the unrelated process; its 120 seconds are meant to outlast the test, so
    // that if it ends early something has killed it.
    QProcess other;
    other.start(QStringLiteral("sleep"), {QStringLiteral("120")});
    QVERIFY(other.waitForStarted());
    EditionState state;
    const auto leaveStalePid = [&] {
        return state.update([&](EditionStateData &d) { d.frontendPid = other.processId(); });
    };
    QVERIFY(leaveStalePid());
    m_lib.fn<Void0>("Morv_ShutdownVm")();
    QCOMPARE(expectEvent(morvane::ShutdownVmDone).code, 0);
    // waitForFinished() returning false is the good case: after 200 ms the process is still alive.
    QVERIFY(!other.waitForFinished(200));

    // Written again so that the launch also begins from a stale pid, whatever the shutdown left in
    // the state.
    QVERIFY(leaveStalePid());
    m_lib.fn<Void0>("Morv_LaunchVm")();
    QCOMPARE(expectEvent(morvane::LaunchVmDone).code, 0);
    const qint64 frontend = state.read().frontendPid;
    // Had the stale pid been believed, the launch would have reported a machine already running
    // and this pid would still be the one of the sleep.
    QVERIFY(frontend != other.processId());
    QVERIFY(win::isProcessRunning(frontend));
    m_lib.fn<Void0>("Morv_ShutdownVm")();
    QCOMPARE(expectEvent(morvane::ShutdownVmDone).code, 0);
    // The process may take a moment to disappear after the event, so its end is polled for instead
    // of checked once.
    WAIT_VERIFY(!win::isProcessRunning(frontend), kPeerWaitMs);
    QVERIFY(!other.waitForFinished(200));
    other.kill();
    other.waitForFinished();
}

// A front end whose window and pid are gone may still hold its mutex while its last threads
// end: the machine is reported stopped, and a new front end started, only once it lets go.
void TestMorvaneOperations::frontendStillGoingDownKeepsTheMachine() {
    // The test holds the mutex itself and so plays the front end that is still ending; no such
    // process is needed.
    win::NamedMutex goingDown(EditionPaths::frontendMutex());
    QVERIFY(goingDown.tryLock());
    m_lib.fn<Void0>("Morv_ShutdownVm")();
    // The 300 ms of silence show that the shutdown waits for the mutex; its event may come only
    // after the unlock.
    QVERIFY(m_lib.drain(300).isEmpty());
    goingDown.unlock();
    QCOMPARE(expectEvent(morvane::ShutdownVmDone).code, 0);

    // Getting the mutex again also shows that the finished shutdown does not keep it.
    QVERIFY(goingDown.tryLock());
    m_lib.fn<Void0>("Morv_LaunchVm")();
    QVERIFY(m_lib.drain(300).isEmpty());
    goingDown.unlock();
    QCOMPARE(expectEvent(morvane::LaunchVmDone).code, 0);
    // Stops the machine again, because launchVmStartsTheFrontend() needs its first launch to
    // succeed.
    m_lib.fn<Void0>("Morv_ShutdownVm")();
    QCOMPARE(expectEvent(morvane::ShutdownVmDone).code, 0);
}

void TestMorvaneOperations::launchVmStartsTheFrontend() {
    m_lib.fn<Void0>("Morv_LaunchVm")();
    QCOMPARE(expectEvent(morvane::LaunchVmDone).code, 0);
    const win::WindowHandle w = win::WindowDirectory::findByTitle(QStringLiteral("Vemuro 应用播放器"));
    QVERIFY(w);
    const auto entry = win::WindowDirectory::entry(w);
    QVERIFY(entry && win::isProcessRunning(entry->pid));
    QCOMPARE(win::listProcesses().end() != std::find_if(win::listProcesses().begin(), win::listProcesses().end(),
                                                        [&](const win::ProcessEntry &p) {
                                                            return p.pid == entry->pid &&
                                                                   p.exeName == QLatin1String("VemuroPlayer.exe");
                                                        }),
             true);
    // A second launch is answered with its own code instead of success. The machine stays up, and
    // the game tests that follow use it.
    m_lib.fn<Void0>("Morv_LaunchVm")();
    QCOMPARE(expectEvent(morvane::LaunchVmDone).code, int(morvane::VmAlreadyRunning));
}

void TestMorvaneOperations::installLaunchAndStopAGame() {
    start(InstallApk, &m_context[1]);
    MorvEvent e = expectEvent(morvane::InstallApkDone);
    QCOMPARE(e.code, 0);
    QCOMPARE(e.data, static_cast<void *>(&m_context[1]));
    // Zero means installed and any other value means not, the opposite of a C++ truth value.
    QCOMPARE(m_lib.fn<StrInt>("Morv_IsAppInstalled")(kStarfleet, 0), 0);
    QVERIFY(m_lib.fn<StrInt>("Morv_IsAppInstalled")("com.kestrix.sample.unknown", 0) != 0);
    // The count is exactly 1 because no test before this one has installed a package.
    QCOMPARE(m_lib.fn<Void0>("Morv_getPackagesInfoCount")(), 1);

    start(LaunchApp, &m_context[2]);
    e = expectEvent(morvane::LaunchAppDone);
    QCOMPARE(e.code, 0);
    // The launch was given "package/activity"; the event's text carries only the package part.
    QCOMPARE(e.text, QByteArray(kStarfleet));
    QCOMPARE(frontApp(), QString::fromLatin1(kStarfleet));

    // Naming an app that is not in front fails through the return value. No event is taken for it:
    // the StopAppDone below belongs to the successful call.
    QVERIFY(m_lib.fn<Str>("Morv_StopApp")("com.kestrix.sample.other") != 0);
    QCOMPARE(m_lib.fn<Str>("Morv_StopApp")(kStarfleet), 0);
    QCOMPARE(expectEvent(morvane::StopAppDone).code, 0);
    QVERIFY(frontApp().isEmpty());
    // Going home succeeds even when no app is in front any more.
    QCOMPARE(m_lib.fn<Void0>("Morv_GoHome")(), 0);
}

void TestMorvaneOperations::frontendFollowsTheAppInFront() {
    const QByteArray portrait = QFile::encodeName(sample("com.kestrix.sample.fruitmatch", 7));
    m_lib.fn<StrCtx>("Morv_InstallApk")(portrait.constData(), nullptr);
    QCOMPARE(expectEvent(morvane::InstallApkDone).code, 0);
    MorvanePackageInfo infos[4];
    // The array has room for 4 and 2 entries come back. They are not in order of installation:
    // fruitmatch, installed second, comes before starfleet.
    QCOMPARE(m_lib.fn<int32_t(MORV_CALL *)(MorvanePackageInfo *, int32_t)>("Morv_getPackagesInfo")(infos, 4), 2);
    QCOMPARE(QByteArray(infos[0].packageName), QByteArray("com.kestrix.sample.fruitmatch"));
    QCOMPARE(QString::fromUtf8(infos[0].label), QStringLiteral("水果消消乐"));
    QCOMPARE(QByteArray(infos[1].versionCode), QByteArray("4"));

    auto size = m_lib.fn<int32_t(MORV_CALL *)(int32_t *, int32_t *)>("Morv_GetFrontendSize");
    int32_t w = 0, h = 0;
    QCOMPARE(size(&w, &h), 0);
    // With no app launched yet the screen has its landscape size, which gives the later portrait
    // check something to differ from.
    QCOMPARE(QSize(w, h), QSize(960, 600));
    m_lib.fn<StrCtx>("Morv_LaunchApp")("com.kestrix.sample.fruitmatch/com.kestrix.sample.fruitmatch.MainActivity",
                                       nullptr);
    QCOMPARE(expectEvent(morvane::LaunchAppDone).code, 0);
    QCOMPARE(size(&w, &h), 0);
    QCOMPARE(QSize(w, h), QSize(600, 960)); // a portrait game turns the screen upright

    const win::WindowHandle window = win::WindowDirectory::findByTitle(QStringLiteral("Vemuro 应用播放器"));
    QCOMPARE(m_lib.fn<Int>("Morv_SetFrontendVisible")(0), 0);
    // The window belongs to another process, which acts on the request in its own time, so
    // visibility is polled after the call has returned.
    WAIT_VERIFY(!win::WindowDirectory::entry(window)->visible, kPeerWaitMs);
    QCOMPARE(m_lib.fn<Int>("Morv_SetFrontendVisible")(1), 0);
    WAIT_VERIFY(win::WindowDirectory::entry(window)->visible, kPeerWaitMs);
    QCOMPARE(m_lib.fn<Void0>("Morv_GoHome")(), 0);
    QVERIFY(frontApp().isEmpty());
    // Leaves starfleet as the only installed game, the state this test found.
    m_lib.fn<StrCtx>("Morv_UninstallApk")("com.kestrix.sample.fruitmatch", nullptr);
    QCOMPARE(expectEvent(morvane::UninstallApkDone).code, 0);
}

void TestMorvaneOperations::installFailures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::newRow("missing file") << m_root.filePath(QStringLiteral("gone.apk")) << int(morvane::ApkFileMissing);
    // The emulator's own archive serves as a file that exists and can be read but is no Android
    // package.
    QTest::newRow("not a package") << installerArchive() << int(morvane::ApkInvalid);
    QTest::newRow("older version") << sample(kStarfleet, 3) << int(morvane::ApkVersionDowngrade);
}

void TestMorvaneOperations::installFailures() {
    QFETCH(QString, path);
    QFETCH(int, code);
    // Version 4 goes in before every row, so that version 3 counts as a downgrade. Since it is
    // usually there already, this also shows that installing the same version again is accepted.
    m_lib.fn<StrCtx>("Morv_InstallApk")(QFile::encodeName(sample(kStarfleet, 4)).constData(), nullptr);
    QCOMPARE(expectEvent(morvane::InstallApkDone).code, 0);
    m_lib.fn<StrCtx>("Morv_InstallApk")(QFile::encodeName(path).constData(), &m_context[3]);
    const MorvEvent e = expectEvent(morvane::InstallApkDone);
    QCOMPARE(e.code, code);
    QCOMPARE(e.data, static_cast<void *>(&m_context[3]));
    // A failed install must not cost the user the version that was there before.
    QCOMPARE(m_lib.fn<StrInt>("Morv_IsAppInstalled")(kStarfleet, 0), 0);
}

void TestMorvaneOperations::installDescriptions_data() {
    QTest::addColumn<int>("code");
    // The value the call returns: 1 for failures that trying again may get past, 0 for those that
    // lie in the package itself.
    QTest::addColumn<int>("retry");
    QTest::newRow("storage error") << int(morvane::ApkStorageError) << 1;
    QTest::newRow("vm not running") << int(morvane::VmNotRunning) << 1;
    QTest::newRow("cancelled") << int(morvane::Cancelled) << 1;
    QTest::newRow("invalid") << int(morvane::ApkInvalid) << 0;
    QTest::newRow("downgrade") << int(morvane::ApkVersionDowngrade) << 0;
    // A code the library does not know must still produce some text, and no offer to try again.
    QTest::newRow("unknown") << 4711 << 0;
}

void TestMorvaneOperations::installDescriptions() {
    QFETCH(int, code);
    QFETCH(int, retry);
    auto describe = m_lib.fn<IntBufInt>("Morv_GetApkInstallDescription");
    char buffer[256];
    // Filled with 'x' so that a terminator found afterwards can only have been written by the
    // call.
    std::memset(buffer, 'x', sizeof buffer);
    QCOMPARE(describe(code, buffer, 256), retry);
    QVERIFY(std::strlen(buffer) > 0 && std::strlen(buffer) < 256);
    // Four bytes larger than the size passed on, so a write beyond the limit hits a byte the test
    // can look at.
    char small[12];
    std::memset(small, 'x', sizeof small);
    describe(code, small, 8);
    // The terminator counts towards the size: of 8 bytes at most 7 are text, which is room for two
    // whole characters of three bytes each.
    QVERIFY(std::memchr(small, 0, 8));
    QCOMPARE(small[8], 'x');                      // nothing written past the size given
    QVERIFY(QString::fromUtf8(small).size() > 0); // cut at a character boundary: still valid text
}

void TestMorvaneOperations::scriptedFailures_data() {
    QTest::addColumn<int>("op");
    // The section name in the control file, the same as the name of the exported function.
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<int>("code");
    QTest::newRow("install") << int(InstallApk) << QByteArray("Morv_InstallApk") << 105;
    QTest::newRow("uninstall") << int(UninstallApk) << QByteArray("Morv_UninstallApk") << 7;
    QTest::newRow("launch app") << int(LaunchApp) << QByteArray("Morv_LaunchApp") << 3;
    QTest::newRow("shake") << int(Shake) << QByteArray("Morv_Shake") << 1;
    QTest::newRow("go back") << int(GoBack) << QByteArray("Morv_GoBack") << 2;
    // A negative number shows that the scripted code comes back with its sign unchanged.
    QTest::newRow("launch vm") << int(LaunchVm) << QByteArray("Morv_LaunchVm") << -3;
}

void TestMorvaneOperations::scriptedFailures() {
    QFETCH(int, op);
    QFETCH(QByteArray, entry);
    QFETCH(int, code);
    // For the shake row this writes "[Morv_Shake]", "delay=0" and "results=1" on separate lines.
    script("[" + entry + "]\ndelay=0\nresults=" + QByteArray::number(code) + "\n");
    start(Op(op), &m_context[4]);
    const MorvEvent failed = expectEvent(eventOf(Op(op)));
    QCOMPARE(failed.code, code);
    if (op == InstallApk || op == UninstallApk || op == LaunchApp)
        QCOMPARE(failed.data, static_cast<void *>(&m_context[4]));
    // The script covered one call: the next one really runs.
    start(Op(op), &m_context[4]);
    const MorvEvent next = expectEvent(eventOf(Op(op)));
    // Earlier tests left the machine up, so a real launch answers "already running". For
    // uninstall, a 0 here also proves that the scripted failure did not remove the game, as a
    // missing one gives AppNotInstalled.
    QVERIFY(next.code == 0 || (op == LaunchVm && next.code == morvane::VmAlreadyRunning));
    // The second call really removed the game; it is put back because the next row and later tests
    // launch it.
    if (op == UninstallApk) {
        start(InstallApk, nullptr);
        QCOMPARE(expectEvent(morvane::InstallApkDone).code, 0);
    }
    QVERIFY(m_lib.drain(100).isEmpty());
}

void TestMorvaneOperations::volumeAndKeyMap() {
    auto setVolume = m_lib.fn<Int>("Morv_SetVolume");
    auto getVolume = m_lib.fn<Void0>("Morv_GetVolume");
    QCOMPARE(getVolume(), 35000);
    setVolume(0);
    QCOMPARE(getVolume(), 0);
    // Values above the range are held at 65535. Cut to 16 bits instead, 70000 would have come back
    // as 4464.
    setVolume(70000);
    QCOMPARE(getVolume(), 65535);
    setVolume(35000);

    // The key map file is named after the package, so this game has to be in front for the refresh
    // to pick its map up.
    start(LaunchApp, nullptr);
    QCOMPARE(expectEvent(morvane::LaunchAppDone).code, 0);
    QFile cfg(EditionPaths::keyMapFolder() + QLatin1String(kStarfleet) + QStringLiteral(".cfg"));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    // The header lines end in CR LF and the bindings in LF alone, so both endings have to be read
    // within one file. The three bindings W, S and J are the 3 expected in the trace.
    cfg.write("# ALWAYS_SEND_UNMAPPED_KEY\r\n\r\n\r\n[Origin]\r\nAuthor = t\r\nOrigin = 5.0\r\n\r\n[Keys]\r\n"
              "W = SwipeHold Up (30,70,6)\nS = SwipeHold Down (30,70,6)\nJ = Tap (80,60)\n");
    // Closed before the refresh, so that the whole map is on disk when it is read.
    cfg.close();
    QCOMPARE(m_lib.fn<Void0>("Morv_RefreshMapping")(), 0);
    QFile trace(m_root.filePath(QStringLiteral("trace.jsonl")));
    // The trace is polled because the map may be loaded after the refresh call returns. Each try
    // opens the file anew and closes it again, since an open QFile cannot be opened a second time.
    WAIT_VERIFY(
        trace.open(QIODevice::ReadOnly) &&
            [&] {
                const QByteArray all = trace.readAll();
                trace.close();
                return all.contains("\"name\":\"keymap\"") && all.contains("\"bindings\":3");
            }(),
        10000);
    QCOMPARE(m_lib.fn<Str>("Morv_StopApp")(kStarfleet), 0);
    QCOMPARE(expectEvent(morvane::StopAppDone).code, 0);
}

void TestMorvaneOperations::shutdownCompletesPendingOperationsOnce() {
    // Delays of 1500 ms keep all four operations unfinished when the shutdown is asked for.
    script("[Morv_InstallApk]\ndelay=1500\n[Morv_LaunchApp]\ndelay=1500\n[Morv_Shake]\ndelay=1500\n"
           "[Morv_GoBack]\ndelay=1500\n");
    start(InstallApk, &m_context[5]);
    start(LaunchApp, &m_context[6]);
    start(Shake, nullptr);
    start(GoBack, nullptr);
    m_lib.fn<Void0>("Morv_ShutdownVm")();
    // In the order they were started; the shutdown's own event comes after all of them, so a
    // client sees nothing pending once the machine is reported down.
    const int expected[] = {morvane::InstallApkDone, morvane::LaunchAppDone, morvane::ShakeDone, morvane::GoBackDone};
    for (int type : expected) {
        const MorvEvent e = expectEvent(type);
        QCOMPARE(e.type, type);
        QCOMPARE(e.code, int(morvane::Cancelled));
    }
    QCOMPARE(expectEvent(morvane::ShutdownVmDone).code, 0);
    // The 2500 ms outlast the scripted 1500, so an operation that was cancelled and still ran to
    // its end would show up here.
    QVERIFY2(m_lib.drain(2500).isEmpty(), "each operation completes exactly once");
    QVERIFY(!win::WindowDirectory::findByTitle(QStringLiteral("Vemuro 应用播放器")));
    // An operation begun after the shutdown is refused as having no machine, not reported as
    // cancelled.
    start(Shake, nullptr);
    QCOMPARE(expectEvent(morvane::ShakeDone).code, int(morvane::VmNotRunning));
}

void TestMorvaneOperations::reinstallCancelsPendingOperations() {
    // The test before left the machine stopped, so this launch has to start it.
    start(LaunchVm, nullptr);
    QCOMPARE(expectEvent(morvane::LaunchVmDone).code, 0);
    script("[Morv_InstallApk]\ndelay=3000\n");
    start(InstallApk, &m_context[7]);
    m_lib.fn<StrInt>("Morv_InstallEmulator")(QFile::encodeName(installerArchive()).constData(), 0);
    // The pending install is cancelled first and the new emulator reported afterwards, so the
    // order of these two events is part of what is tested.
    MorvEvent e = expectEvent(morvane::InstallApkDone);
    QCOMPARE(e.code, int(morvane::Cancelled));
    QCOMPARE(e.data, static_cast<void *>(&m_context[7]));
    QCOMPARE(expectEvent(morvane::InstallEmulatorDone).code, 0);
    // Longer than the scripted 3000 ms, to catch a late second completion of the cancelled
    // install.
    QVERIFY(m_lib.drain(3500).isEmpty());
    // The installed games survive an emulator update.
    QCOMPARE(m_lib.fn<StrInt>("Morv_IsAppInstalled")(kStarfleet, 0), 0);
}

void TestMorvaneOperations::uninstallAGame() {
    // Code 0 instead of "already running" also shows that the reinstall before this test stopped
    // the machine.
    start(LaunchVm, nullptr);
    QCOMPARE(expectEvent(morvane::LaunchVmDone).code, 0);
    start(UninstallApk, &m_context[0]);
    MorvEvent e = expectEvent(morvane::UninstallApkDone);
    QCOMPARE(e.code, 0);
    QCOMPARE(e.data, static_cast<void *>(&m_context[0]));
    QVERIFY(m_lib.fn<StrInt>("Morv_IsAppInstalled")(kStarfleet, 0) != 0);
    // Uninstalling once more gives a code of its own. The game stays removed and the machine
    // running, which is where vmQuitStopsTheFrontend() begins.
    start(UninstallApk, nullptr);
    QCOMPARE(expectEvent(morvane::UninstallApkDone).code, int(morvane::AppNotInstalled));
}

void TestMorvaneOperations::vmQuitStopsTheFrontend() {
    const win::WindowHandle w = win::WindowDirectory::findByTitle(QStringLiteral("Vemuro 应用播放器"));
    QVERIFY(w);
    // Read before the tool runs, since the window's entry may be gone together with the front end.
    const qint64 pid = win::WindowDirectory::entry(w)->pid;
    QCOMPARE(runTool(editionTool(QStringLiteral("VM-Quit.exe")), {}), 0);
    // Checked once without polling: the tool may return only after the front end has ended.
    QVERIFY(!win::isProcessRunning(pid));
    QCOMPARE(m_lib.fn<Buf>("Morv_GetLastDisplayedApp")(QByteArray(256, '\0').data()), int(morvane::VmNotRunning));

    // The library sees the machine gone as the tool left it: a game does not launch, and
    // starting the machine again (not "already running") lets it launch.
    start(LaunchApp, &m_context[2]);
    QCOMPARE(expectEvent(morvane::LaunchAppDone).code, int(morvane::VmNotRunning));
    start(LaunchVm, nullptr);
    QCOMPARE(expectEvent(morvane::LaunchVmDone).code, 0);
    // The game was removed by uninstallAGame(), so it has to be installed before it can be
    // launched.
    start(InstallApk, &m_context[1]);
    QCOMPARE(expectEvent(morvane::InstallApkDone).code, 0);
    start(LaunchApp, &m_context[2]);
    const MorvEvent launched = expectEvent(morvane::LaunchAppDone);
    QCOMPARE(launched.code, 0);
    QCOMPARE(launched.text, QByteArray(kStarfleet));
    m_lib.fn<Void0>("Morv_ShutdownVm")();
    QCOMPARE(expectEvent(morvane::ShutdownVmDone).code, 0);
}

// VM-Quit.exe that gets the CPU back only after its front end has gone and another program has
// started a new one (a busy machine) leaves the machine running on the new one.
void TestMorvaneOperations::vmQuitLeavesAFrontendStartedBeforeItEnds() {
    start(LaunchVm, nullptr);
    QCOMPARE(expectEvent(morvane::LaunchVmDone).code, 0);
    // Kept so that the old front end can be told from the one started while the tool is held up.
    const qint64 stopped = EditionState().read().frontendPid;
    QVERIFY(win::isProcessRunning(stopped));
    // Shared, the state can be read but not changed: the front end and the tool wait to write it.
    const int lock = ::open(QFile::encodeName(EditionPaths::dataDir() + QStringLiteral("/state.lock")).constData(),
                            O_RDONLY | O_CLOEXEC);
    QVERIFY(lock >= 0);
    QCOMPARE(::flock(lock, LOCK_SH), 0);
    QProcess quit;
    quit.start(editionTool(QStringLiteral("VM-Quit.exe")), QStringList());
    QVERIFY(quit.waitForStarted(kPeerWaitMs));
    // The tool ends the front end (which waits to write its going) and waits to write the state;
    // held there, it runs on only once a new front end is up.
    WAIT_VERIFY(!win::isProcessRunning(stopped) && waitsForFileLock(quit.processId()), kPeerWaitMs);
    // Stopped, it has left the wait and takes the lock again only once it runs.
    QCOMPARE(::kill(pid_t(quit.processId()), SIGSTOP), 0);
    // kill() returns before the process is certain to have stopped, so its state is polled before
    // the lock is given up.
    WAIT_VERIFY(isStopped(quit.processId()), kPeerWaitMs);
    ::close(lock);
    start(LaunchVm, nullptr);
    // Only stored here and compared after SIGCONT: a failed comparison leaves the test at once and
    // would leave the tool stopped.
    const int launched = expectEvent(morvane::LaunchVmDone).code;
    const qint64 started = EditionState().read().frontendPid;
    QCOMPARE(::kill(pid_t(quit.processId()), SIGCONT), 0);
    QCOMPARE(launched, 0);
    QVERIFY(started != stopped && win::isProcessRunning(started));
    QVERIFY(quit.waitForFinished(kPeerWaitMs));
    // Finding a newer front end in place is not an error for the tool; it still ends with 0.
    QCOMPARE(quit.exitCode(), 0);

    // The tool, now free to write the state, must not clear the pid of a front end it did not
    // stop.
    QCOMPARE(EditionState().read().frontendPid, started);
    start(LaunchApp, &m_context[2]);
    QCOMPARE(expectEvent(morvane::LaunchAppDone).code, 0);
    m_lib.fn<Void0>("Morv_ShutdownVm")();
    QCOMPARE(expectEvent(morvane::ShutdownVmDone).code, 0);
}

void TestMorvaneOperations::deployToolRemovesTheEdition() {
    // Removal is tested with the machine running, so the tool also has to end the front end; its
    // window is looked for at the end.
    start(LaunchVm, nullptr);
    QCOMPARE(expectEvent(morvane::LaunchVmDone).code, 0);
    const QString tool = editionTool(QStringLiteral("VM-DeployTool_Uninstaller.exe"));
    // Taken before the removal, so that the check afterwards still knows which directory has to be
    // gone.
    const QString dir = EditionPaths::installDir();
    // Without -f the tool does nothing but return 2.
    QCOMPARE(runTool(tool, {}), 2);
    // The scripted failure has to leave the edition installed; otherwise the real run below would
    // have nothing to remove.
    script("[VM-DeployTool_Uninstaller]\nresult=1\n");
    QCOMPARE(runTool(tool, {QStringLiteral("-f")}), 1);
    QVERIFY(m_lib.fn<Bool0>("Morv_EmulatorInstalled")());
    script("");
    QCOMPARE(runTool(tool, {QStringLiteral("-f")}), 0);
    QVERIFY(!QFileInfo::exists(dir));
    win::Registry reg;
    QVERIFY(!reg.keyExists(win::Hive::LocalMachine, EditionPaths::editionKey()));
    QVERIFY(!m_lib.fn<Bool0>("Morv_EmulatorInstalled")());
    QVERIFY(!win::WindowDirectory::findByTitle(QStringLiteral("Vemuro 应用播放器")));
    // The runtime was marked by dotNetInstallerMarksTheRuntime() at the start, and removing the
    // edition must not take it along.
    QVERIFY2(m_lib.fn<Bool0>("Morv_NetFxInstalled")(), "the .NET runtime is not the edition's");
}

// No GUI application is needed in this process, as the window is drawn by the front end's own.
QTEST_GUILESS_MAIN(TestMorvaneOperations)
#include "tst_morvane_operations.moc"
