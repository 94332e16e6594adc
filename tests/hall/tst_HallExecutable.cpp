// KX.exe itself, from its own program folder with its default settings (downloads through the
// download engine): a game that the installer queued in channel.dat arrives once the emulator
// has been fetched and installed, and every catalogue and store request carries the channel
// source from that file.
#include "HallWorld.h"
#include "TestWait.h"

#include <win/NamedMutex.h>
#include <win/Processes.h>
#include <win/Registry.h>
#include <win/WindowDirectory.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

namespace {

constexpr quint32 WM_SYSCOMMAND = 0x0112;
constexpr quint64 SC_CLOSE = 0xF060;
const char *const kSource = "src_kx_88";

bool writeChannelFile(const QString &path, const QString &queuedChannel) {
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("channel"));
        db.setDatabaseName(path);
        QSqlQuery query(db);
        ok = db.open() && query.exec(QStringLiteral("CREATE TABLE `source` (`source` TEXT)")) &&
             query.exec(QStringLiteral("INSERT INTO `source` VALUES ('%1')").arg(QLatin1String(kSource))) &&
             query.exec(QStringLiteral("CREATE TABLE `channel` (`ID` INTEGER PRIMARY KEY, `channel` TEXT UNIQUE)")) &&
             query.exec(QStringLiteral("INSERT INTO `channel` (`channel`) VALUES ('%1')").arg(queuedChannel));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("channel"));
    return ok;
}

int queuedChannels(const QString &path) {
    int rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("read"));
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("SELECT COUNT(*) FROM `channel`")) && query.next())
            rows = query.value(0).toInt();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("read"));
    return rows;
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// KX.exe of the program folder on the offscreen platform, its errors in the test's output.
void startHall(QProcess &kx, const QString &programDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    kx.setProcessEnvironment(env);
    kx.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    kx.start(programDir + QStringLiteral("/KX.exe"), QStringList());
}

} // namespace

class tst_HallExecutable : public QObject {
    Q_OBJECT

    std::unique_ptr<HallWorld> m_world;
    QProcess m_kx;

private slots:
    void initTestCase() {
        m_world = std::make_unique<HallWorld>();
        QVERIFY(m_world->start());
        const QString program = m_world->programDir();
        QVERIFY(QFile::copy(QStringLiteral(KX_PROGRAM_DIR "/KX.exe"), program + QStringLiteral("/KX.exe")));
        QVERIFY(QFile::link(QStringLiteral(KX_PROGRAM_DIR "/libxldl.so"), program + QStringLiteral("/libxldl.so")));
        // The .NET runtime is there already.
        QCOMPARE(
            win::runAndWait(m_world->servedDir() + QStringLiteral("/files/DotNet.exe"), {QStringLiteral("/q")}, kLong)
                .exitCode,
            0);
    }
    void cleanupTestCase() {
        if (m_kx.state() != QProcess::NotRunning) {
            m_kx.kill();
            m_kx.waitForFinished(5000);
        }
        m_world.reset();
    }

    void queuedChannelGameArrivesAfterTheEmulator() {
        const QString package = QStringLiteral("com.kestrix.sample.fruitmatch");
        const int serverId = HallWorld::serverId(package);
        // The catalogue's channel keys follow its games: 1000 + server id.
        const QString channelFile = m_world->programDir() + QStringLiteral("/channel.dat");
        QVERIFY(writeChannelFile(channelFile, QString::number(1000 + serverId)));

        startHall(m_kx, m_world->programDir());
        QVERIFY(m_kx.waitForStarted(kLong));

        const QString list = m_world->programDir() + QStringLiteral("/xml/apkdb.xml");
        const QString installedRecord = QStringLiteral("packagename=\"%1\"").arg(package);
        const auto installed = [this] {
            const QVector<QJsonObject> events =
                m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_InstallApk"));
            return !events.isEmpty() && events.constLast()["code"].toInt() == 0;
        };
        WAIT_VERIFY(installed(), kLong);
        const QString downloaded = m_world->downloadDir() + QLatin1Char('/') + package + QStringLiteral(".apk");
        QCOMPARE(m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_InstallApk"))
                     .constLast()["args"]
                     .toArray()
                     .at(0)
                     .toString(),
                 downloaded);
        QCOMPARE(queuedChannels(channelFile), 0);
        WAIT_VERIFY(readAll(list).contains(installedRecord.toUtf8()), kLong);
        WAIT_COMPARE(m_world->usageReports(QStringLiteral("game_download_passive"), serverId), 1, kLong);

        // The channel source rides along with the catalogue's and the store's requests.
        const QString cookie = QStringLiteral("KX_SOURCE=") + QLatin1String(kSource);
        for (const QString &path : {QStringLiteral("/api.php"), QStringLiteral("/")}) {
            const QVector<QJsonObject> requests = m_world->service().requestsTo(path);
            QVERIFY2(!requests.isEmpty(), qPrintable(path));
            for (const QJsonObject &request : requests)
                QCOMPARE(request["headers"].toObject()["Cookie"].toString(), cookie);
        }

        // Quitting shuts the machine down, then the program ends.
        const win::WindowHandle hall = win::WindowDirectory::findByTitle(QStringLiteral("Kestrix助手"));
        QVERIFY(hall);
        QVERIFY(win::WindowDirectory::send(hall, WM_SYSCOMMAND, SC_CLOSE, 0, kLong).delivered);
        QVERIFY(m_kx.waitForFinished(kLong));
        QCOMPARE(m_kx.exitCode(), 0);
        QVERIFY(!m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_ShutdownVm")).isEmpty());
        QVERIFY(readAll(list).contains(QStringLiteral("state=\"0\"").toUtf8()));
    }

    // A hall with nothing for the download engine to do never loads it: the engine library
    // brings libcurl and its TLS libraries along.
    void startUpLeavesTheDownloadEngineUnloaded() {
        m_world->writeSettings(); // the own downloader
        const int startsBefore = m_world->usageReports(QStringLiteral("client_start_success"));
        const int launchesBefore = m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_LaunchVm")).size();
        QProcess kx;
        startHall(kx, m_world->programDir());
        QVERIFY(kx.waitForStarted(kLong));
        WAIT_VERIFY(m_world->usageReports(QStringLiteral("client_start_success")) > startsBefore, kLong);
        const QByteArray maps = readAll(QStringLiteral("/proc/%1/maps").arg(kx.processId()));
        QVERIFY(maps.contains("libQt5Core"));
        QVERIFY(!maps.contains("libxldl.so"));
        // Quit as the user does, once the start-up has started the machine: the machine and its
        // front end go with the hall (a killed hall would leave the front end running).
        WAIT_VERIFY(m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_LaunchVm")).size() > launchesBefore,
                    kLong);
        const int shutdowns = m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_ShutdownVm")).size();
        win::WindowHandle hall = 0;
        WAIT_VERIFY((hall = win::WindowDirectory::findByTitle(QStringLiteral("Kestrix助手"))), kLong);
        QVERIFY(win::WindowDirectory::send(hall, WM_SYSCOMMAND, SC_CLOSE, 0, kLong).delivered);
        QVERIFY(kx.waitForFinished(kLong));
        QVERIFY(m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_ShutdownVm")).size() > shutdowns);
    }

    // A signal ends the hall as 退出大厅 does: the machine shut down, and a change of the list
    // whose save was still to come on the disk.
    void endSignalQuitsAsTheQuitDoes_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void endSignalQuitsAsTheQuitDoes() {
        QFETCH(int, signal);
        QVERIFY(m_world->installBuiltEdition());
        // A game left queued for its install: the start-up installs it once the machine runs.
        const QString package = kFruit;
        const QString apk = m_world->downloadDir() + QLatin1Char('/') + package + QStringLiteral(".apk");
        QFile::remove(apk);
        QVERIFY(QDir().mkpath(m_world->downloadDir()) && QDir().mkpath(m_world->programDir() + QStringLiteral("/xml")));
        QVERIFY(QFile::copy(m_world->servedPackagePath(package), apk));
        const QString list = m_world->programDir() + QStringLiteral("/xml/apkdb.xml");
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("<root><apk packagename=\"%1\" localSource=\"%2\" state=\"6\"/></root>")
                       .arg(package, apk)
                       .toUtf8());
        file.close();
        const QString log = m_world->programDir() + QStringLiteral("/Ludora.log");
        QFile::remove(log);
        const int shutdowns = m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_ShutdownVm")).size();

        QProcess kx;
        startHall(kx, m_world->programDir());
        QVERIFY(kx.waitForStarted(kLong));
        // The install's result is in the list; its save comes with others a moment later.
        QDeadlineTimer deadline(kLong);
        while (!readAll(log).contains("OnInstallApkDone result = 0") && !deadline.hasExpired())
            QTest::qWait(20);
        QVERIFY2(readAll(log).contains("OnInstallApkDone result = 0"), "the queued game's install");
        QCOMPARE(::kill(pid_t(kx.processId()), signal), 0);
        QVERIFY2(kx.waitForFinished(kLong), "the hall's end after the signal");
        QCOMPARE(kx.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kx.exitCode(), 0);
        QVERIFY(m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_ShutdownVm")).size() > shutdowns);
        const QByteArray saved = readAll(list);
        QVERIFY2(saved.contains(QStringLiteral("packagename=\"%1\"").arg(package).toUtf8()), saved.constData());
        QVERIFY2(saved.contains("state=\"0\""), saved.constData());
    }

    // A second KX.exe while the first holds the mutex but has no window yet (its start-up): it
    // waits, then wakes the first once its window is there, or is the hall itself when the first
    // ended meanwhile. It never ends silently with nothing done.
    void secondStartDuringTheFirstStartUp_data() {
        QTest::addColumn<bool>("firstEnds");
        QTest::newRow("the first one's window comes") << false;
        QTest::newRow("the first one ends") << true;
    }
    void secondStartDuringTheFirstStartUp() {
        QFETCH(bool, firstEnds);
        auto firstHall = std::make_unique<win::NamedMutex>(QStringLiteral("KX.EXE"));
        QVERIFY(firstHall->tryLock());
        QProcess second;
        startHall(second, m_world->programDir());
        QVERIFY(second.waitForStarted(kLong));
        // Time for a second start that gives up at once to do so.
        QVERIFY(!second.waitForFinished(3000));

        if (!firstEnds) {
            int woken = 0;
            win::RegisteredWindow window(QStringLiteral("Kestrix助手"), QStringLiteral("MorvLudoraEx"),
                                         [&woken](quint32 message, quint64, qint64) -> qint64 {
                                             woken += message == 1025;
                                             return 0;
                                         });
            QVERIFY(window.isValid());
            window.setVisible(true);
            WAIT_COMPARE(woken, 1, kLong);
            // The wait above may have seen it end already.
            QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(kLong));
            QCOMPARE(second.exitCode(), 0);
            return;
        }
        firstHall.reset();
        const auto ownWindow = [&second] {
            for (const win::WindowEntry &entry : win::WindowDirectory::enumerate())
                if (entry.title == QStringLiteral("Kestrix助手") && entry.pid == second.processId())
                    return entry.handle;
            return win::WindowHandle(0);
        };
        WAIT_VERIFY(ownWindow(), kLong);
        QVERIFY(win::WindowDirectory::send(ownWindow(), WM_SYSCOMMAND, SC_CLOSE, 0, kLong).delivered);
        QVERIFY(second.state() == QProcess::NotRunning || second.waitForFinished(kLong));
        QCOMPARE(second.exitCode(), 0);
    }

    // A system root the hall cannot use is named at once; no waiting mends it, and the hall
    // does not end as if another one ran. Files in the way stop writes also for root.
    void unusableSystemRootIsNamed_data() {
        QTest::addColumn<QString>("fileInTheWay"); // below the root; empty: the root itself
        QTest::newRow("root is a file") << QString();
        QTest::newRow("mutex folder is a file") << QStringLiteral("run/mutex");
    }
    void unusableSystemRootIsNamed() {
        QFETCH(QString, fileInTheWay);
        QTemporaryDir dir;
        const QString root = fileInTheWay.isEmpty() ? dir.filePath(QStringLiteral("root-file")) : dir.path();
        const QString blocked = fileInTheWay.isEmpty() ? root : dir.filePath(fileInTheWay);
        QVERIFY(QDir().mkpath(QFileInfo(blocked).path()));
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QProcess kx;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KX_SYSTEM_ROOT"), root);
        kx.setProcessEnvironment(env);
        kx.start(m_world->programDir() + QStringLiteral("/KX.exe"), QStringList());
        QVERIFY(kx.waitForStarted(kLong));
        // Less than the wait for a starting hall's window, which would name nothing.
        QVERIFY2(kx.waitForFinished(30000), "KX.exe had not ended 30 s after its start");
        const QByteArray error = kx.readAllStandardError();
        QVERIFY2(error.contains(QFile::encodeName(blocked)), error.constData());
        QCOMPARE(kx.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kx.exitCode(), 1);
    }

    // A damaged registry would fail every start: the hall keeps it aside, names it in its log,
    // and starts as on a new machine (the emulator installed again and launched). Last, so that
    // the tests before it keep the machine they made.
    void damagedRegistryIsKeptAside() {
        const QString registry = win::Registry::defaultPath();
        const auto launched = [this] {
            int done = 0;
            for (const QJsonObject &event : m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_LaunchVm")))
                done += event["code"].toInt() == 0;
            return done;
        };
        const int launchedBefore = launched();
        {
            QFile damaged(registry);
            QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(damaged.write("not a registry\n") > 0);
        }
        QProcess kx;
        startHall(kx, m_world->programDir());
        QVERIFY(kx.waitForStarted(kLong));
        QDeadlineTimer deadline(kLong);
        while (launched() == launchedBefore && kx.state() == QProcess::Running && !deadline.hasExpired())
            QTest::qWait(100);
        QVERIFY2(launched() > launchedBefore, "the machine had not been launched");
        const win::WindowHandle hall = win::WindowDirectory::findByTitle(QStringLiteral("Kestrix助手"));
        QVERIFY(hall);
        QVERIFY(win::WindowDirectory::send(hall, WM_SYSCOMMAND, SC_CLOSE, 0, kLong).delivered);
        QVERIFY(kx.waitForFinished(kLong));
        QCOMPARE(kx.exitCode(), 0);
        QFile kept(registry + QStringLiteral(".broken"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("not a registry\n"));
        const QByteArray log = readAll(m_world->programDir() + QStringLiteral("/Ludora.log"));
        QVERIFY(log.contains(
            QFile::encodeName(registry + QStringLiteral(" is damaged; kept aside as ") + kept.fileName())));
    }
};

QTEST_GUILESS_MAIN(tst_HallExecutable)
#include "tst_HallExecutable.moc"
