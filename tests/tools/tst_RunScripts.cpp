// The README's scripts as a newcomer runs them: the set-up leaves the user's own files as they
// were, a mistyped option or a taken port stops the run before anything starts, a relative
// system root is one machine for every program of the run, and the update demonstration ends
// in a restarted hall that stays, with the service still answering.
#include "PrivateDisplay.h"
#include "TestEnvironment.h"
#include "TestHttp.h"
#include "TestWait.h"
#include "win/Processes.h"
#include "win/WindowDirectory.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kSource = QStringLiteral(KX_SOURCE_DIR);

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

struct RunningProgram {
    qint64 pid = 0;
    QString name;       // the executable's file name
    QByteArray command; // arguments, space-separated
};

// The processes that run with this system root in their environment.
QVector<RunningProgram> programsUnder(const QString &root) {
    const QByteArray mark = "KX_SYSTEM_ROOT=" + QFile::encodeName(root);
    QVector<RunningProgram> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == QCoreApplication::applicationPid())
            continue;
        const QString folder = QStringLiteral("/proc/") + entry;
        if (!readFile(folder + QStringLiteral("/environ")).split('\0').contains(mark))
            continue;
        RunningProgram program;
        program.pid = pid;
        program.name = QFileInfo(QFile::symLinkTarget(folder + QStringLiteral("/exe"))).fileName();
        program.command = readFile(folder + QStringLiteral("/cmdline")).replace('\0', ' ').trimmed();
        if (program.name == QLatin1String("Xvfb") && program.command.contains("-displayfd 1"))
            continue; // the test's own private display
        found << program;
    }
    return found;
}

bool runs(const QString &root, const QString &name, const QByteArray &argument = {}) {
    for (const RunningProgram &program : programsUnder(root)) {
        if (program.name == name && program.command.contains(argument))
            return true;
    }
    return false;
}

QStringList names(const QVector<RunningProgram> &programs) {
    QStringList result;
    for (const RunningProgram &program : programs)
        result << program.name;
    return result;
}

// What a run starts, copied from the build (the update unpacks over its program folder): the
// programs, their settings and the service's files, never what runs left in build/bin (lists,
// logs, downloads, an update's package, or the hall an update unpacked there: the hall comes
// from a folder of this test's own).
bool copyPrograms(const QString &target) {
    const QDir built(QStringLiteral(KX_PROGRAM_DIR));
    QStringList files{QStringLiteral("KX_Update.exe"), QStringLiteral("Uninstall.exe"), QStringLiteral("kx-apk"),
                      QStringLiteral("kx-service"),    QStringLiteral("libHalvex.so"),  QStringLiteral("libMorvane.so"),
                      QStringLiteral("libxldl.so"),    QStringLiteral("deployment.ini")};
    for (const QString &folder : {QStringLiteral("ProgramData"), QStringLiteral("service-data")}) {
        QDirIterator inside(built.filePath(folder), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (inside.hasNext())
            files << built.relativeFilePath(inside.next());
    }
    QMap<QString, QString> copies{{target + QStringLiteral("/KX.exe"), QStringLiteral(KX_TEST_HALL)}};
    for (const QString &relative : files)
        copies.insert(target + QLatin1Char('/') + relative, built.filePath(relative));
    for (auto copy = copies.cbegin(); copy != copies.cend(); ++copy) {
        if (!QDir().mkpath(QFileInfo(copy.key()).path()) || !QFile::copy(copy.value(), copy.key()))
            return false;
    }
    return true;
}

// Ends a run as Ctrl+C in its terminal does, then whatever still runs on its system root: a
// test that failed halfway leaves no service, hall or screen behind.
void endRun(QProcess *run, const QString &root) {
    if (run && run->state() != QProcess::NotRunning) {
        ::kill(pid_t(run->processId()), SIGINT);
        run->waitForFinished(60000);
    }
    for (const RunningProgram &program : programsUnder(root))
        ::kill(pid_t(program.pid), SIGKILL);
    QDeadlineTimer gone(10000);
    while (!programsUnder(root).isEmpty() && !gone.hasExpired())
        QThread::msleep(50);
}

// The last run's output, held open by a reader with a lease: whoever opens it for writing (the
// new service's redirection truncates it) waits until the lease goes, as on a machine busy
// enough to run the new run's poll before its service.
class LeasedFile {
public:
    explicit LeasedFile(const QString &path) {
        m_ignoredBefore = std::signal(SIGIO, SIG_IGN); // the lease's break notice
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        m_held = m_fd >= 0 && ::fcntl(m_fd, F_SETLEASE, F_RDLCK) == 0;
    }
    ~LeasedFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        std::signal(SIGIO, m_ignoredBefore);
    }
    LeasedFile(const LeasedFile &) = delete;
    LeasedFile &operator=(const LeasedFile &) = delete;
    bool isHeld() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
    void (*m_ignoredBefore)(int) = SIG_DFL;
};

QByteArray xdotoolOutput(const PrivateDisplay &display, const QStringList &arguments, bool *ok) {
    QProcess tool;
    tool.setProcessEnvironment(display.environment());
    tool.start(QStringLiteral("xdotool"), arguments);
    *ok = tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    return tool.readAllStandardOutput();
}

// Where a top-level window of the display sits (no window manager: where its program put it).
std::optional<QPoint> windowOrigin(const PrivateDisplay &display, quint64 window) {
    bool ok = false;
    const QByteArray shell = xdotoolOutput(
        display, {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)}, &ok);
    QPoint origin;
    for (const QByteArray &line : shell.split('\n')) {
        if (line.startsWith("X="))
            origin.setX(line.mid(2).toInt());
        else if (line.startsWith("Y="))
            origin.setY(line.mid(2).toInt());
    }
    return ok ? std::optional<QPoint>(origin) : std::nullopt;
}

bool isOrange(const QColor &colour) {
    return colour.red() > 200 && colour.blue() < 130 && colour.red() - colour.blue() > 100;
}

// The .NET dialog's button: red while it offers 修复, green once it says 完成.
bool isRed(const QColor &colour) {
    return colour.red() > 200 && colour.green() < 100 && colour.blue() < 100;
}
bool isGreen(const QColor &colour) {
    return colour.green() > 140 && colour.red() < 60 && colour.blue() < 80;
}

// The first visible window of the display with this title, 0 while there is none.
quint64 visibleWindowTitled(const PrivateDisplay &display, const QString &title) {
    bool ok = false;
    const QByteArray ids = xdotoolOutput(display,
                                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')},
                                         &ok);
    return ok ? ids.split('\n').value(0).trimmed().toULongLong() : 0;
}

} // namespace

class TestRunScripts : public QObject {
    Q_OBJECT

private slots:
    void setUpLeavesTheUsersFontSettings();
    void badOptionsStopTheRunBeforeTheSetUp_data();
    void badOptionsStopTheRunBeforeTheSetUp();
    void takenPortStopsTheRunBeforeTheHall();
    void rerunHandsTheHallItsOwnService_data();
    void rerunHandsTheHallItsOwnService();
    void relativeSystemRootIsOneMachine_data();
    void relativeSystemRootIsOneMachine();
    void updateDemonstrationEndsInAUsableHall_data();
    void updateDemonstrationEndsInAUsableHall();
    void runTerminalShowsNoDebugLines();
    void ctrlCEndsTheRunsScreenLast();
    void secondRunSaysTheRunningHallCameForward();

private:
    QProcess *startRun(const QString &script, const QStringList &arguments, const QProcessEnvironment &environment,
                       const QString &workingFolder = {});
    std::vector<std::unique_ptr<QProcess>> m_runs;
};

// A run of one of the scripts, its process the script's own bash; run-hall.sh runs the programs
// of this test's build unless the arguments name others.
QProcess *TestRunScripts::startRun(const QString &script, const QStringList &arguments,
                                   const QProcessEnvironment &environment, const QString &workingFolder) {
    m_runs.push_back(std::make_unique<QProcess>());
    QProcess *run = m_runs.back().get();
    run->setProcessEnvironment(environment);
    run->setProcessChannelMode(QProcess::SeparateChannels);
    if (!workingFolder.isEmpty())
        run->setWorkingDirectory(workingFolder);
    QStringList options = arguments;
    if (script == QLatin1String("run-hall.sh"))
        options = QStringList{QStringLiteral("--programs"), QStringLiteral(KX_PROGRAM_DIR)} + arguments;
    // In a session of its own, as a terminal's foreground job is a process group of its own: its
    // Ctrl+C can be sent to the whole group.
    run->start(QStringLiteral("setsid"),
               QStringList{QStringLiteral("bash"), kSource + QStringLiteral("/tools/") + script} + options);
    return run;
}

// The set-up runs before every README command: it may add files of its own, never change one
// of the user's; and the forms' Windows font names still reach the CJK font.
void TestRunScripts::setUpLeavesTheUsersFontSettings() {
    QTemporaryDir config;
    const QByteArray usersFonts =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
        "<fontconfig>\n  <!-- my own settings -->\n"
        "  <match target=\"font\"><edit name=\"antialias\"><bool>false</bool></edit></match>\n"
        "</fontconfig>\n";
    const QByteArray usersOther = "<?xml version=\"1.0\"?>\n<fontconfig/>\n";
    QVERIFY(writeFile(config.filePath(QStringLiteral("fontconfig/fonts.conf")), usersFonts));
    QVERIFY(writeFile(config.filePath(QStringLiteral("fontconfig/conf.d/10-mine.conf")), usersOther));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());

    QMap<QString, QDateTime> firstRun;
    for (int run = 0; run < 2; ++run) {
        QProcess setUp;
        setUp.setProcessEnvironment(environment);
        setUp.start(QStringLiteral("bash"), {kSource + QStringLiteral("/tools/install-deps.sh")});
        QVERIFY(setUp.waitForFinished(300000));
        QVERIFY2(setUp.exitCode() == 0, setUp.readAllStandardError().constData());
        QCOMPARE(readFile(config.filePath(QStringLiteral("fontconfig/fonts.conf"))), usersFonts);
        QCOMPARE(readFile(config.filePath(QStringLiteral("fontconfig/conf.d/10-mine.conf"))), usersOther);
        // The second run changes nothing further.
        QMap<QString, QDateTime> files;
        QDirIterator all(config.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (all.hasNext()) {
            const QString path = all.next();
            files.insert(path, QFileInfo(path).lastModified());
        }
        if (run == 0)
            firstRun = files;
        else
            QCOMPARE(files, firstRun);
    }

    for (const QString &family : {QStringLiteral("Microsoft YaHei"), QStringLiteral("微软雅黑"), QStringLiteral("宋体"),
                                  QStringLiteral("SimSun")}) {
        QProcess match;
        match.setProcessEnvironment(environment);
        match.start(QStringLiteral("fc-match"), {QStringLiteral("-f"), QStringLiteral("%{family}"), family});
        QVERIFY(match.waitForFinished(30000));
        QVERIFY2(match.readAllStandardOutput().contains("WenQuanYi Micro Hei"), qPrintable(family));
    }
}

void TestRunScripts::badOptionsStopTheRunBeforeTheSetUp_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("run.sh, mistyped option")
        << "run.sh" << QStringList{"--prot", "18090"} << QByteArray("unknown option --prot");
    QTest::newRow("run.sh, port without its number") << "run.sh" << QStringList{"--port"} << QByteArray("usage:");
    QTest::newRow("run.sh, port out of range")
        << "run.sh" << QStringList{"--port", "70000"} << QByteArray("bad port 70000");
    QTest::newRow("run.sh, port of 20 digits")
        << "run.sh" << QStringList{"--port", "12345678901234567890"} << QByteArray("bad port 12345678901234567890");
    QTest::newRow("run-hall.sh, mistyped option")
        << "run-hall.sh" << QStringList{"--ofer-update"} << QByteArray("unknown option --ofer-update");
    QTest::newRow("run-hall.sh, missing program folder")
        << "run-hall.sh" << QStringList{"--programs", "nowhere"} << QByteArray("--programs nowhere: no such folder");
}

// A mistyped option is refused at once: no package check, no build, no service.
void TestRunScripts::badOptionsStopTheRunBeforeTheSetUp() {
    QFETCH(QString, script);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    TestSystemRoot root;
    QTemporaryDir config;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    environment.remove(QStringLiteral("DISPLAY"));
    QProcess *run = startRun(script, arguments, environment);
    // The set-up leaves its font aliases first; a run that got so far would go on to build.
    const QString aliases = config.filePath(QStringLiteral("fontconfig/conf.d/60-kestrix-font-aliases.conf"));
    WAIT_VERIFY(run->state() == QProcess::NotRunning || QFileInfo::exists(aliases), 240000);
    if (run->state() != QProcess::NotRunning)
        run->kill(); // before it builds
    QVERIFY2(!QFileInfo::exists(aliases), "the set-up ran before the options were checked");
    QCOMPARE(run->exitStatus(), QProcess::NormalExit);
    QCOMPARE(run->exitCode(), 2);
    const QByteArray error = run->readAllStandardError();
    QVERIFY2(error.contains(message), error.constData());
    // The script's own words only, none of bash's.
    const QByteArray own = QFile::encodeName(kSource + QStringLiteral("/tools/") + script) + ':';
    for (const QByteArray &line : error.split('\n'))
        QVERIFY2(line.isEmpty() || line.startsWith(own) || line.startsWith("usage:"), line.constData());
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(root.deploymentIni()).fileName()});
}

void TestRunScripts::takenPortStopsTheRunBeforeTheHall() {
    TestSystemRoot root;
    QTcpServer otherProgram;
    QVERIFY(otherProgram.listen(QHostAddress::LocalHost));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    QProcess *run = startRun(QStringLiteral("run-hall.sh"),
                             {QStringLiteral("--port"), QString::number(otherProgram.serverPort())}, environment);
    QVERIFY(run->waitForFinished(60000));
    QCOMPARE(run->exitCode(), 1);
    const QByteArray error = run->readAllStandardError();
    QVERIFY2(error.contains("another program holds the port"), error.constData());
    QVERIFY2(error.contains("--port"), error.constData());
    QVERIFY(!run->readAllStandardOutput().contains("the hall starts"));
    // Nothing of the product ran: the system root holds the run's own files only.
    QStringList made = QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    made.removeOne(QFileInfo(root.deploymentIni()).fileName());
    QCOMPARE(made, QStringList{"run-hall"});
    QVERIFY(programsUnder(root.path()).isEmpty());
}

void TestRunScripts::rerunHandsTheHallItsOwnService_data() {
    QTest::addColumn<bool>("heldOpen");
    QTest::addColumn<int>("runs");
    QTest::newRow("ten runs in a row") << false << 10;
    QTest::newRow("the last run's output held open by a reader") << true << 1;
}

// Every run on a system root starts, and hands the hall the port of its own service, never the
// one that the last run's output still names. The hall here records the service host its
// deployment settings name and ends: a run's start-up, as often as a row needs.
void TestRunScripts::rerunHandsTheHallItsOwnService() {
    QFETCH(bool, heldOpen);
    QFETCH(int, runs);
    TestSystemRoot root;
    QTemporaryDir programs;
    for (const QString &name :
         {QStringLiteral("kx-service"), QStringLiteral("service-data"), QStringLiteral("deployment.ini")})
        QVERIFY(QFile::link(QStringLiteral(KX_PROGRAM_DIR "/") + name, programs.filePath(name)));
    const QString handed = root.path() + QStringLiteral("/handed");
    QVERIFY(writeFile(programs.filePath(QStringLiteral("KX.exe")),
                      "#!/bin/bash\ngrep -o '127\\.0\\.0\\.1:[0-9]*' \"$KX_DEPLOYMENT_INI\" | head -n1 >\"" +
                          QFile::encodeName(handed) + "\"\n"));
    QVERIFY(QFile::setPermissions(programs.filePath(QStringLiteral("KX.exe")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The last run's port: another program holds it now.
    QTcpServer lastRunsPort;
    QVERIFY(lastRunsPort.listen(QHostAddress::LocalHost));
    const QString output = root.path() + QStringLiteral("/run-hall/service.out");
    const QByteArray lastHost = "127.0.0.1:" + QByteArray::number(lastRunsPort.serverPort());
    QVERIFY(writeFile(output, "port " + QByteArray::number(lastRunsPort.serverPort()) + '\n'));
    std::unique_ptr<LeasedFile> lease;
    if (heldOpen) {
        lease = std::make_unique<LeasedFile>(output);
        QVERIFY2(lease->isHeld(), strerror(errno));
    }

    for (int round = 1; round <= runs; ++round) {
        QProcess *run =
            startRun(QStringLiteral("run-hall.sh"),
                     {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--programs"), programs.path()},
                     QProcessEnvironment::systemEnvironment());
        auto stopAtEnd = qScopeGuard([&] { endRun(run, root.path()); });
        QVERIFY2(run->waitForFinished(120000), "the run did not end within two minutes");
        const QByteArray terminal = run->readAllStandardOutput() + run->readAllStandardError();
        const QByteArray which = "run " + QByteArray::number(round) + ": ";
        QVERIFY2(run->exitCode() == 0 && terminal.contains("the hall starts now"), (which + terminal).constData());
        const QByteArray hallsHost = readFile(handed).trimmed();
        QVERIFY2(hallsHost != lastHost, (which + "the hall was handed the last run's port " + lastHost).constData());
        const QByteArray servicesPort = readFile(output).trimmed().mid(5);
        QVERIFY2(hallsHost == "127.0.0.1:" + servicesPort,
                 (which + "hall handed " + hallsHost + ", service on " + servicesPort).constData());
        QVERIFY2(terminal.contains("answers on " + hallsHost + ';'), (which + terminal).constData());
        QVERIFY(programsUnder(root.path()).isEmpty());
    }
}

void TestRunScripts::relativeSystemRootIsOneMachine_data() {
    QTest::addColumn<bool>("throughRunHall");
    QTest::newRow("hall started by hand") << false;
    QTest::newRow("hall started by run-hall.sh") << true;
}

// KX_SYSTEM_ROOT=kx-try names <working folder>/kx-try for the hall and for every program it
// starts, wherever that one runs: the .NET installer, run in the program folder's cache, marks
// the runtime installed on the hall's machine, and the hall's repair completes.
void TestRunScripts::relativeSystemRootIsOneMachine() {
    QFETCH(bool, throughRunHall);
    TestSystemRoot testRoot;
    QTemporaryDir work;
    const QString rootName = QStringLiteral("kx-try");
    const QString root = QDir(work.path()).absoluteFilePath(rootName);
    QTemporaryDir programs;
    QVERIFY(copyPrograms(programs.path()));
    PrivateDisplay display;
    QVERIFY2(display.start(), qPrintable(display.error()));
    QProcessEnvironment environment = display.environment();
    environment.insert(QStringLiteral("KX_SYSTEM_ROOT"), rootName);

    LocalService service(programs.filePath(QStringLiteral("service-data")));
    QProcess hall;
    QProcess *run = nullptr;
    if (throughRunHall) {
        run = startRun(QStringLiteral("run-hall.sh"),
                       {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--programs"), programs.path()},
                       environment, work.path());
    } else {
        QVERIFY(service.start());
        testRoot.setServiceHost(service.host());
        environment.insert(QStringLiteral("KX_DEPLOYMENT_INI"), testRoot.deploymentIni());
        hall.setProcessEnvironment(environment);
        hall.setWorkingDirectory(work.path());
        hall.start(programs.filePath(QStringLiteral("KX.exe")), QStringList());
        QVERIFY(hall.waitForStarted());
    }
    auto stopAtEnd = qScopeGuard([&] {
        endRun(run, root);
        hall.kill();
        hall.waitForFinished(30000);
    });

    // A new machine: the hall asks for the .NET repair.
    quint64 dialog = 0;
    WAIT_VERIFY((dialog = visibleWindowTitled(display, QStringLiteral("提示"))) != 0, 90000);
    // Inside the button, left of its text, wherever the dialog has placed itself.
    const auto buttonColour = [&] {
        const std::optional<QPoint> origin = windowOrigin(display, dialog);
        return origin ? display.grab(QRect(*origin + QPoint(193, 213), QSize(1, 1))).pixelColor(0, 0) : QColor();
    };
    WAIT_VERIFY2(isRed(buttonColour()), buttonColour().name(), 30000);
    QVERIFY(display.clickAt(dialog, QPoint(238, 213)));

    // Downloaded, run from the cache, installed on this machine: the dialog says 完成.
    WAIT_VERIFY2(isGreen(buttonColour()), buttonColour().name(), 90000);
    QVERIFY(QFileInfo::exists(programs.filePath(QStringLiteral("cache/DotNet.exe"))));
    QVERIFY2(!QFileInfo::exists(programs.filePath(QStringLiteral("cache/") + rootName)),
             "the installer stood on a machine of its own");
    QDirIterator states(root, {QStringLiteral("state.json")}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(states.hasNext());
    QCOMPARE(QJsonDocument::fromJson(readFile(states.next())).object().value(QStringLiteral("netFx")).toBool(), true);
    if (throughRunHall)
        QVERIFY(QFileInfo::exists(root + QStringLiteral("/run-hall/service.out")));
    // A program of the machine (the updater, the uninstaller) finds the hall among its processes.
    qputenv("KX_SYSTEM_ROOT", QFile::encodeName(root));
    QVERIFY(win::findProcessByName(QStringLiteral("KX.exe")) != 0);
}

void TestRunScripts::updateDemonstrationEndsInAUsableHall_data() {
    QTest::addColumn<bool>("packageLeft");
    QTest::newRow("the package downloaded") << false;
    // An earlier update's package in the program folder: the updater installs it without a
    // download, and the hall it installs is still offered nothing more.
    QTest::newRow("the package left by an earlier update") << true;
}

// 立即更新 in the updater that the offer opens: the package comes from the service (or was
// left by an earlier update), the updater closes the hall, unpacks and starts it again; the
// service is still there, offers the version it installed nothing more, and the restarted
// hall stays. Ctrl+C ends the run and everything it started.
void TestRunScripts::updateDemonstrationEndsInAUsableHall() {
    QFETCH(bool, packageLeft);
    TestSystemRoot root;
    QTemporaryDir programs;
    QVERIFY(copyPrograms(programs.path()));
    if (packageLeft) {
        const QString package = QStringLiteral("KX_1.0.692.7z");
        QVERIFY(QDir().mkpath(programs.filePath(QStringLiteral("V1.0.692"))));
        QVERIFY(QFile::copy(programs.filePath(QStringLiteral("service-data/updates/")) + package,
                            programs.filePath(QStringLiteral("V1.0.692/")) + package));
    }
    PrivateDisplay display;
    QVERIFY2(display.start(), qPrintable(display.error()));

    QProcess *run = startRun(QStringLiteral("run-hall.sh"),
                             {QStringLiteral("--offer-update"), QStringLiteral("--port"), QStringLiteral("0"),
                              QStringLiteral("--programs"), programs.path()},
                             display.environment());
    QVERIFY(run->waitForStarted());
    auto stopAtEnd = qScopeGuard([&] { endRun(run, root.path()); });
    win::WindowHandle updater = 0;
    WAIT_VERIFY((updater = win::WindowDirectory::findByProperty(QStringLiteral("Update"))) != 0, 120000);
    std::optional<win::WindowEntry> window;
    WAIT_VERIFY((window = win::WindowDirectory::entry(updater)) && window->visible && window->nativeId, 60000);
    // The offer is shown once the updater has closed the hall.
    WAIT_VERIFY(!runs(root.path(), QStringLiteral("KX.exe")), 60000);
    const QByteArray service = readFile(root.path() + QStringLiteral("/run-hall/service.out"));
    QVERIFY2(service.startsWith("port "), service.constData());
    const QString host = QStringLiteral("127.0.0.1:") + QString::fromLatin1(service.mid(5).trimmed());

    // The update-now button, at its place in the updater's window, once the offer shows it:
    // an orange button where the checking screen has none.
    const std::optional<QPoint> origin = windowOrigin(display, window->nativeId);
    QVERIFY(origin);
    const QPoint button = *origin + QPoint(539, 356);
    const auto buttonPixel = [&] { return display.grab(QRect(button, QSize(1, 1))).pixelColor(0, 0); };
    WAIT_VERIFY2(isOrange(buttonPixel()), buttonPixel().name(), 60000);
    QVERIFY(display.clickAt(window->nativeId, button - *origin + QPoint(70, 0)));

    WAIT_VERIFY(runs(root.path(), QStringLiteral("KX.exe"), "--callbyupdate"), 180000);
    WAIT_VERIFY(!runs(root.path(), QStringLiteral("KX_Update.exe")), 60000);
    QVERIFY(run->state() == QProcess::Running);

    // The service answers by the version sent: the one just installed is offered nothing more,
    // an older one still is.
    const QString offered =
        QJsonDocument::fromJson(readFile(programs.filePath(QStringLiteral("service-data/updates/kx.json"))))
            .object()
            .value(QStringLiteral("version"))
            .toString();
    QVERIFY(!offered.isEmpty());
    const QByteArray salt = QSettings(programs.filePath(QStringLiteral("deployment.ini")), QSettings::IniFormat)
                                .value("Deployment/UpgradeSignSalt")
                                .toByteArray();
    const auto answerCode = [&](const QString &version) {
        const QByteArray sign =
            QCryptographicHash::hash("TOPXUR" + version.toLatin1() + salt, QCryptographicHash::Md5).toHex();
        const TestHttpReply check =
            TestHttp::get(QStringLiteral("http://%1/version/ajaxGetUpgradeInfo?appid=TOPXUR&version=%2&sign=%3")
                              .arg(host, version, QString::fromLatin1(sign)));
        return check.status == 200
                   ? QJsonDocument::fromJson(check.body).object().value(QStringLiteral("code")).toInt(-1)
                   : -check.status;
    };
    QCOMPARE(answerCode(offered), -101);
    QCOMPARE(answerCode(QStringLiteral("1.0.691")), 0);

    // The restarted hall shows its window and stays: its own check is answered, and no updater
    // comes back to close it.
    WAIT_VERIFY(win::WindowDirectory::findByTitle(QStringLiteral("Kestrix助手")) != 0, 60000);
    const QString log = root.path() + QStringLiteral("/run-hall/service-requests.jsonl");
    const auto checks = [&] { return readFile(log).count("/version/ajaxGetUpgradeInfo"); };
    // The first hall's check, the updater's, the restarted hall's with its new version (and
    // this test's own two).
    const auto restartedHallsCheck = [&] { return readFile(log).count("version=" + offered.toLatin1()) >= 2; };
    WAIT_VERIFY(checks() >= 5 && restartedHallsCheck(), 60000);
    QTest::qWait(3000);
    QVERIFY2(!runs(root.path(), QStringLiteral("KX_Update.exe")),
             qPrintable(names(programsUnder(root.path())).join(' ')));
    QVERIFY(runs(root.path(), QStringLiteral("KX.exe"), "--callbyupdate"));

    // Ctrl+C ends the run: every program of it, and the service.
    ::kill(pid_t(run->processId()), SIGINT);
    QVERIFY(run->waitForFinished(60000));
    WAIT_VERIFY2(programsUnder(root.path()).isEmpty(), names(programsUnder(root.path())).join(' '), 30000);
    QVERIFY(!TestHttp::get(QStringLiteral("http://%1/").arg(host)).transportOk);
}

// A newcomer's run from a folder of their own, with the program folder named relative to it:
// the terminal shows the run's lines, the debug lines go to the hall's Ludora.log and to the
// machine's debug.log. Ctrl+C ends the run while the first-start .NET dialog holds the hall.
void TestRunScripts::runTerminalShowsNoDebugLines() {
    TestSystemRoot root;
    QTemporaryDir work;
    const QString programs = work.filePath(QStringLiteral("prog"));
    QVERIFY(copyPrograms(programs));
    PrivateDisplay display;
    QVERIFY2(display.start(), qPrintable(display.error()));
    // As from a console or ssh, where no desktop session made the user a runtime folder.
    QProcessEnvironment environment = display.environment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QProcess *run =
        startRun(QStringLiteral("run-hall.sh"),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--programs"), QStringLiteral("prog")},
                 environment, work.path());
    QVERIFY(run->waitForStarted());
    auto stopAtEnd = qScopeGuard([&] { endRun(run, root.path()); });

    WAIT_VERIFY(visibleWindowTitled(display, QStringLiteral("提示")) != 0, 90000);
    const QString debugLog = root.path() + QStringLiteral("/debug.log");
    const QString hallLog = programs + QStringLiteral("/Ludora.log");
    WAIT_VERIFY(readFile(debugLog).contains("======F值："), 60000);
    WAIT_VERIFY(readFile(hallLog).contains(" Debug: "), 60000);

    ::kill(pid_t(run->processId()), SIGINT);
    QVERIFY(run->waitForFinished(60000));
    WAIT_VERIFY2(programsUnder(root.path()).isEmpty(), names(programsUnder(root.path())).join(' '), 30000);
    const QByteArray terminal = run->readAllStandardOutput() + run->readAllStandardError();
    QVERIFY2(terminal.contains("the hall starts now"), terminal.constData());
    QVERIFY2(!terminal.contains("F值") && !terminal.contains("SourceData") && !terminal.contains(" Debug: "),
             terminal.constData());
    QVERIFY2(!terminal.contains("XDG_RUNTIME_DIR"), terminal.constData());
    for (const QByteArray &line : readFile(debugLog).split('\n'))
        QVERIFY2(line.isEmpty() || !terminal.contains(line), line.constData());
}

// Ctrl+C of a run without a desktop: the terminal sends SIGINT to the run's whole process
// group; the run's own screen outlives the programs on it, so none of them reports its X
// connection broken, and then goes too.
void TestRunScripts::ctrlCEndsTheRunsScreenLast() {
    TestSystemRoot root;
    QTemporaryDir programs;
    QVERIFY(copyPrograms(programs.path()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    QProcess *run = startRun(
        QStringLiteral("run-hall.sh"),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--programs"), programs.path()}, environment);
    QVERIFY(run->waitForStarted());
    auto stopAtEnd = qScopeGuard([&] { endRun(run, root.path()); });
    // The hall is on the run's screen once its window shows.
    const auto hallShows = [] {
        const win::WindowHandle hall = win::WindowDirectory::findByTitle(QStringLiteral("Kestrix助手"));
        const std::optional<win::WindowEntry> entry = hall ? win::WindowDirectory::entry(hall) : std::nullopt;
        return entry && entry->visible && entry->nativeId;
    };
    WAIT_VERIFY(hallShows(), 120000);
    QVERIFY(runs(root.path(), QStringLiteral("Xvfb"), "-displayfd 4"));

    ::kill(-pid_t(run->processId()), SIGINT);
    QVERIFY2(run->waitForFinished(60000), "the run did not end within a minute of Ctrl+C");
    const QByteArray terminal = run->readAllStandardOutput() + run->readAllStandardError();
    QVERIFY2(!terminal.contains("X11 connection broke"), terminal.constData());
    QCOMPARE(run->exitCode(), 130);
    QVERIFY2(programsUnder(root.path()).isEmpty(), qPrintable(names(programsUnder(root.path())).join(' ')));
}

// A second run on a system root whose hall is up: its KX.exe hands over to that hall (wakes it
// and ends), and the run says so, while the first run and its hall go on.
void TestRunScripts::secondRunSaysTheRunningHallCameForward() {
    TestSystemRoot root;
    QTemporaryDir programs;
    QVERIFY(copyPrograms(programs.path()));
    PrivateDisplay display;
    QVERIFY2(display.start(), qPrintable(display.error()));
    const QStringList options{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--programs"),
                              programs.path()};
    QProcess *first = startRun(QStringLiteral("run-hall.sh"), options, display.environment());
    QVERIFY(first->waitForStarted());
    auto stopAtEnd = qScopeGuard([&] { endRun(first, root.path()); });
    WAIT_VERIFY(win::WindowDirectory::findByTitle(QStringLiteral("Kestrix助手")) != 0, 120000);
    const QVector<win::WindowEntry> before = win::WindowDirectory::enumerate();

    QProcess *second = startRun(QStringLiteral("run-hall.sh"), options, display.environment());
    QVERIFY2(second->waitForFinished(120000), "the second run did not end within two minutes");
    const QByteArray terminal = second->readAllStandardOutput() + second->readAllStandardError();
    QCOMPARE(second->exitCode(), 0);
    QVERIFY2(terminal.contains("The hall already running on this system root was brought forward"),
             terminal.constData());
    QVERIFY2(!terminal.contains("The hall has quit"), terminal.constData());
    QVERIFY(first->state() == QProcess::Running);
    const win::WindowHandle hall = win::WindowDirectory::findByTitle(QStringLiteral("Kestrix助手"));
    QVERIFY(hall != 0);
    QVERIFY(std::any_of(before.cbegin(), before.cend(),
                        [hall](const win::WindowEntry &window) { return window.handle == hall; }));
}

QTEST_GUILESS_MAIN(TestRunScripts)
#include "tst_RunScripts.moc"
