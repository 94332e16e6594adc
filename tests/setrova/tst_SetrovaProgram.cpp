// Setrova.exe as a user starts it: a copy named after its channel, on a machine with or
// without the product, beside a running KX (a window of this process) or none.
#include "TestEnvironment.h"
#include "TestWait.h"

#include "ChannelFile.h"
#include "ChannelFileWriter.h"
#include "PayloadArchive.h"
#include "UninstallEntry.h"

#include <win/Processes.h>
#include <win/SystemInfo.h>
#include <win/SystemRoot.h>
#include <win/WindowDirectory.h>

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString kWizard = QStringLiteral("Kestrix助手安装向导");
const QString kKxTitle = QStringLiteral("Kestrix助手");
// A whole run of the program; generous, as a loaded CI machine runs other programs beside it.
constexpr int kRunMs = 60000;

QStringList kxStarts() {
    QFile f(win::systemRoot() + QStringLiteral("/kx-started.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int wizardWindows() {
    int count = 0;
    for (const win::WindowEntry &entry : win::WindowDirectory::enumerate())
        count += entry.title == kWizard ? 1 : 0;
    return count;
}

} // namespace

class TestSetrovaProgram : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondRunWakesKx();
    void secondRunStartsKx();
    void staleEntryOpensTheWizard();
    void loneInstallerKeepsItsSettingsToItself();
    void oneWizardAtATime();
    void unusableFilesAreNamed_data();
    void unusableFilesAreNamed();
    void payloadOfTheBuild();

private:
    // An installed product: the uninstall entry names <dir>/inst/KXshouyou/KX.exe, a stand-in.
    QString install();
    // Starts the installer copy; the test ends what it starts.
    QProcess *start();

    std::unique_ptr<TestSystemRoot> m_root;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_installer;
    QList<QProcess *> m_started;
};

void TestSetrovaProgram::init() {
    m_root = std::make_unique<TestSystemRoot>();
    // Usage reports of the programs started here go nowhere (a closed port), quickly.
    m_root->setDeploymentValue(QStringLiteral("UsageLogHost"), QStringLiteral("127.0.0.1:9"));
    m_dir = std::make_unique<QTemporaryDir>();
    QDir().mkpath(m_dir->filePath(QStringLiteral("dl_2")));
    m_installer = m_dir->filePath(QStringLiteral("dl_2/Setrova_77.exe"));
    QVERIFY(QFile::copy(QStringLiteral(SETROVA_EXE), m_installer));
}

void TestSetrovaProgram::cleanup() {
    for (QProcess *process : qAsConst(m_started)) {
        if (process->state() != QProcess::NotRunning) {
            win::terminateProcess(process->processId(), 3000);
            process->waitForFinished(5000);
        }
        delete process;
    }
    m_started.clear();
}

QString TestSetrovaProgram::install() {
    const QString folder = m_dir->filePath(QStringLiteral("inst/KXshouyou"));
    QDir().mkpath(folder);
    const QString kx = folder + QStringLiteral("/KX.exe");
    QFile script(kx);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write("#!/bin/sh\necho \"$0\" >> \"$KX_SYSTEM_ROOT/kx-started.txt\"\n"
                 "echo \"${KX_DEPLOYMENT_INI:-none}\" >> \"$KX_SYSTEM_ROOT/kx-deployment.txt\"\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    WriteUninstallValue(QStringLiteral("DisplayIcon"), kx);
    return kx;
}

QProcess *TestSetrovaProgram::start() {
    auto *process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(m_installer, QStringList());
    m_started << process;
    return process;
}

void TestSetrovaProgram::secondRunWakesKx() {
    const QString kx = install();
    QVERIFY(!kx.isEmpty());
    // An earlier channel waits in the file already.
    const QString channelFile = QFileInfo(kx).absolutePath() + QStringLiteral("/channel.dat");
    QVERIFY(WriteChannelFile(channelFile, "5", true));
    QList<quint32> received;
    win::RegisteredWindow hall(kKxTitle, QStringLiteral("Qt5QWindowIcon"), [&](quint32 message, quint64 w, qint64 l) {
        if (w == 0 && l == 0)
            received << message;
        return qint64(1);
    });
    QVERIFY(hall.isValid());
    QProcess *setrova = start();
    WAIT_COMPARE(setrova->state(), QProcess::NotRunning, kRunMs);
    QCOMPARE(setrova->exitStatus(), QProcess::NormalExit);
    QCOMPARE(setrova->exitCode(), 0);
    WAIT_COMPARE(received, QList<quint32>{3188}, kRunMs);
    QTest::qWait(100);
    QCOMPARE(received.size(), 1);

    ChannelFile channels(channelFile);
    std::string source;
    QVERIFY(channels.readSource(source));
    QCOMPARE(source, std::string("5"));
    std::vector<std::string> queued;
    QVERIFY(channels.takeChannels(queued));
    QCOMPARE(queued, (std::vector<std::string>{"5", "77"}));
    QVERIFY(kxStarts().isEmpty());
    QCOMPARE(wizardWindows(), 0);
}

void TestSetrovaProgram::secondRunStartsKx() {
    const QString kx = install();
    QVERIFY(!kx.isEmpty());
    QProcess *setrova = start();
    WAIT_COMPARE(setrova->state(), QProcess::NotRunning, kRunMs);
    QCOMPARE(setrova->exitCode(), 0);
    WAIT_COMPARE(kxStarts(), QStringList{kx}, kRunMs);
    // Only the queue: a second run makes no source row.
    ChannelFile channels(QFileInfo(kx).absolutePath() + QStringLiteral("/channel.dat"));
    std::string source;
    QVERIFY(!channels.readSource(source));
    std::vector<std::string> queued;
    QVERIFY(channels.takeChannels(queued));
    QCOMPARE(queued, std::vector<std::string>{"77"});
}

void TestSetrovaProgram::staleEntryOpensTheWizard() {
    const QString kx = install();
    QVERIFY(QFile::remove(kx));
    QProcess *setrova = start();
    WAIT_VERIFY(win::WindowDirectory::findByTitle(kWizard, QStringLiteral("InstallationMainWnd")), 20000);
    QCOMPARE(setrova->state(), QProcess::Running);
    QVERIFY(!QFileInfo::exists(QFileInfo(kx).absolutePath() + QStringLiteral("/channel.dat")));
    // A downloaded installer without a deployment.ini beside it uses the copy it carries, where
    // it is: nothing of it lands in the temporary folder.
    qunsetenv("KX_DEPLOYMENT_INI");
    QProcess *alone = start();
    WAIT_COMPARE(alone->state(), QProcess::NotRunning, kRunMs);
    QVERIFY(!QFileInfo::exists(win::systemRoot() + QStringLiteral("/temp/setrova-deployment.ini")));
}

void TestSetrovaProgram::loneInstallerKeepsItsSettingsToItself() {
    const QString kx = install();
    QVERIFY(!kx.isEmpty());
    qunsetenv("KX_DEPLOYMENT_INI");
    QProcess *setrova = start();
    WAIT_COMPARE(setrova->state(), QProcess::NotRunning, kRunMs);
    WAIT_COMPARE(kxStarts(), QStringList{kx}, kRunMs);
    QVERIFY(!QFileInfo::exists(win::systemRoot() + QStringLiteral("/temp/setrova-deployment.ini")));
    // The KX it started was not pointed at the installer's copy.
    QFile seen(win::systemRoot() + QStringLiteral("/kx-deployment.txt"));
    QVERIFY(seen.open(QIODevice::ReadOnly));
    QCOMPARE(seen.readAll(), QByteArray("none\n"));
}

void TestSetrovaProgram::oneWizardAtATime() {
    QProcess *first = start();
    WAIT_VERIFY(win::WindowDirectory::findByTitle(kWizard), 20000);
    QProcess *second = start();
    WAIT_COMPARE(second->state(), QProcess::NotRunning, kRunMs);
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(wizardWindows(), 1);
}

// A machine folder the installer cannot use, or a channel.dat it cannot read, is named on
// standard error; a run that could not do its work does not end with 0, and a damaged
// channel.dat is kept aside so that the installer's id still reaches KX.
void TestSetrovaProgram::unusableFilesAreNamed_data() {
    QTest::addColumn<bool>("rootIsAFile");
    QTest::newRow("system root that is a file") << true;
    QTest::newRow("damaged channel.dat") << false;
}
void TestSetrovaProgram::unusableFilesAreNamed() {
    QFETCH(bool, rootIsAFile);
    QString named;
    QString channelFile;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (rootIsAFile) {
        // A root that cannot be written to, also for a test run by root, whom no mode stops.
        named = m_dir->filePath(QStringLiteral("root-file"));
        QFile file(named);
        QVERIFY(file.open(QIODevice::WriteOnly));
        env.insert(QStringLiteral("KX_SYSTEM_ROOT"), named);
    } else {
        const QString kx = install();
        QVERIFY(!kx.isEmpty());
        channelFile = QFileInfo(kx).absolutePath() + QStringLiteral("/channel.dat");
        QFile file(channelFile);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a database\n") > 0);
        named = channelFile;
    }
    QProcess setrova;
    setrova.setProcessEnvironment(env);
    setrova.start(m_installer, QStringList());
    QVERIFY(setrova.waitForStarted(kRunMs));
    QVERIFY2(setrova.waitForFinished(kRunMs), "the installer had not ended");
    const QByteArray error = setrova.readAllStandardError();
    QVERIFY2(error.contains(QFile::encodeName(named)), error.constData());
    QCOMPARE(setrova.exitStatus(), QProcess::NormalExit);
    if (rootIsAFile) {
        QCOMPARE(setrova.exitCode(), 1);
        QCOMPARE(wizardWindows(), 0);
        return;
    }
    QCOMPARE(setrova.exitCode(), 0);
    ChannelFile channels(channelFile);
    std::vector<std::string> queued;
    QVERIFY(channels.takeChannels(queued));
    QCOMPARE(queued, std::vector<std::string>{"77"});
    QVERIFY(QFileInfo::exists(channelFile + QStringLiteral(".broken")));
}

void TestSetrovaProgram::payloadOfTheBuild() {
    // What the build packed into the installer: the deliverables of the program folder,
    // below one top folder KXshouyou.
    QString error;
    const QString out = m_dir->filePath(QStringLiteral("out"));
    QVERIFY2(ExtractPayload(QStringLiteral(SETROVA_PAYLOAD), out, &error), qPrintable(error));
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("KXshouyou")});
    const QString folder = out + QStringLiteral("/KXshouyou");
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/deployment.ini")));
    int deliverables = 0;
    for (const char *name :
         {"KX.exe", "KX_Update.exe", "Uninstall.exe", "libHalvex.so", "libMorvane.so", "libxldl.so"}) {
        const QFileInfo built(QStringLiteral(KX_PROGRAM_DIR "/") + QLatin1String(name));
        if (!built.exists())
            continue;
        ++deliverables;
        const QFileInfo packed(folder + QLatin1Char('/') + QLatin1String(name));
        QVERIFY2(packed.exists(), name);
        QCOMPARE(packed.size(), built.size());
        QCOMPARE(packed.isExecutable(), built.isExecutable());
    }
    QVERIFY(deliverables > 0);

    // A preset key map for each game of the sample catalogue, as the build ships them, in the
    // key-map file format: the header with CR LF, then key lines with LF alone.
    const QDir maps(folder + QStringLiteral("/ProgramData/UserData/InputMapper/UserFiles"));
    const QStringList packages{"com.kestrix.sample.blocks",     "com.kestrix.sample.dragonrider",
                               "com.kestrix.sample.fruitmatch", "com.kestrix.sample.kingdom",
                               "com.kestrix.sample.racer",      "com.kestrix.sample.starfleet"};
    QStringList expected;
    for (const QString &package : packages)
        expected << package + QStringLiteral(".cfg");
    QCOMPARE(maps.entryList(QDir::Files, QDir::Name), expected);
    const QRegularExpression keyLine(QStringLiteral(
        "^(MouseMove|LeftClick) =  Tap \\(\\d+,\\d+\\)$|^ShootSensitivity =  LowHighThreshold \\(50,150,30\\)$|"
        "^[A-Z0-9] = SwipeHold (Up|Down|Left|Right) \\(\\d+,\\d+,6\\)$|^[A-Z0-9] = Swipe (Up|Down|Left|Right)$|"
        "^[A-Z0-9] = Tilt Absolute \\((10,0|-10,0|0,-10|0,10)\\) Return$|"
        "^([A-Z0-9]|Up|Down|Left|Right|Space) = Tap \\(\\d+,\\d+\\)$"));
    for (const QString &name : expected) {
        QFile map(maps.filePath(name));
        QVERIFY(map.open(QIODevice::ReadOnly));
        const QByteArray bytes = map.readAll();
        QVERIFY2(QRegularExpression(QStringLiteral("^# ALWAYS_SEND_UNMAPPED_KEY\r\n(# ENABLE_SHOOTING_MODE)?\r\n\r\n"
                                                   "\\[Origin\\]\r\nAuthor = \\S+\r\nOrigin = 5.0\r\n\r\n"
                                                   "\\[Keys\\]\r\n[^\r]+\n$"))
                     .match(QString::fromLatin1(bytes))
                     .hasMatch(),
                 qPrintable(name));
        const QList<QByteArray> keys = bytes.mid(bytes.indexOf("[Keys]\r\n") + 8).split('\n');
        for (const QByteArray &line : keys.mid(0, keys.size() - 1))
            QVERIFY2(keyLine.match(QString::fromLatin1(line)).hasMatch(), qPrintable(name + QLatin1Char(' ') + line));
    }
    QCOMPARE(win::fileVersion(QStringLiteral(SETROVA_EXE)), QStringLiteral("1.0.691"));
}

QTEST_GUILESS_MAIN(TestSetrovaProgram)
#include "tst_SetrovaProgram.moc"
