// The hall's game downloads against the local service: a download that broke off goes on from
// the bytes on disk, on either downloader, after KX.exe was killed and after the user's retry;
// packages never land in the root folder, whatever spelling of it the settings or an old
// record hold; a downloaded file of the right MD5 that is no package of the game fails like a
// damaged one; and download.xml keeps only tasks that a listed game or an unfinished installer
// refers to. No emulator machine runs here: the runtime is present, the upgrade service down.
#include "ApkDbFile.h"
#include "HallWorld.h"
#include "MorvApkInfo.h"
#include "MorvGameListItem.h"
#include "MorvLudoraEx.h"
#include "TestWait.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QtTest>
#include <memory>

namespace {

// Where the first answer breaks off; the sample packages are larger.
constexpr qint64 kCut = 5000;

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

void addDownloaderRows() {
    QTest::addColumn<bool>("useEngine");
    QTest::newRow("own HTTP downloader") << false;
    QTest::newRow("download engine") << true;
}

} // namespace

class tst_HallDownloads : public QObject {
    Q_OBJECT

    std::unique_ptr<HallWorld> m_world;
    std::unique_ptr<MorvLudoraEx> m_hall;
    QProcess m_kx;
    QString m_inRoot; // a file in "/" that was absent before the test, removed after it

    QString apkPath(const QString &package) const { return QStringLiteral("/apks/") + sampleFile(package); }
    static QString sampleFile(const QString &package) {
        return HallWorld::newestSample(package).value(QStringLiteral("file")).toString();
    }
    QString served(const QString &urlPath) const {
        return QStringLiteral("http://%1%2").arg(m_world->service().host(), urlPath);
    }
    QString listFile() const { return m_world->programDir() + QStringLiteral("/xml/apkdb.xml"); }
    QString taskFile() const { return m_world->programDir() + QStringLiteral("/xml/download.xml"); }
    QString target(const QString &package) const {
        return m_world->downloadDir() + QLatin1Char('/') + package + QStringLiteral(".apk");
    }
    // Where each downloader keeps what has arrived of a file.
    QString partial(const QString &package, bool useEngine) const {
        return target(package) + QLatin1String(useEngine ? ".dltmp" : ".tmp");
    }
    qint32 state(const QString &package) const {
        const MorvApkInfo *game = m_hall->findApkByPackage(package);
        return game ? game->state : -1;
    }
    QString status(const QString &package) const {
        MorvGameListItem *row = HallWorld::rowOf(*m_hall, package);
        auto *label = row ? row->findChild<QLabel *>(QStringLiteral("lb_status")) : nullptr;
        return label && !label->isHidden() ? label->text() : QString();
    }
    int listedRecords(const QString &package) const {
        return readFile(listFile()).count(QByteArray("packagename=\"") + package.toLatin1() + '"');
    }
    // A game of the catalogue whose download failed in an earlier run (state 10, or 9 for one that
    // ran): started again once the hall has its rows.
    MorvApkInfo *failedDownload(const QString &package, const QString &urlPath, const QByteArray &md5) const {
        const QJsonObject sample = HallWorld::newestSample(package);
        auto *game = new MorvApkInfo;
        game->packagename = package;
        game->name = sample.value(QStringLiteral("label")).toString();
        game->serverid = HallWorld::serverId(package);
        game->versioncode = sample.value(QStringLiteral("versionCode")).toInt();
        game->version = sample.value(QStringLiteral("versionName")).toString();
        game->md5 = QString::fromLatin1(md5);
        game->serverSource = served(urlPath);
        game->icon = served(QStringLiteral("/apks/") + sample.value(QStringLiteral("icon")).toString());
        game->state = ApkState::DownloadFailed;
        return game;
    }
    MorvApkInfo *failedDownload(const QString &package) const {
        return failedDownload(package, apkPath(package),
                              HallWorld::newestSample(package).value(QStringLiteral("md5")).toString().toLatin1());
    }
    void writeGames(const QList<MorvApkInfo *> &games) {
        QString error;
        QVERIFY2(ApkDbFile::save(listFile(), games, &error), qPrintable(error));
        qDeleteAll(games);
    }
    void setDownloadFolder(const QString &folder) const {
        QSettings ini(m_world->programDir() + QStringLiteral("/xml/DefaultSetting.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("/settings/installationPackagePath"), folder);
    }
    QVector<QJsonObject> packageRequests(const QString &package) const {
        return m_world->service().requestsTo(apkPath(package));
    }
    static QString range(const QJsonObject &request) {
        return request.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Range")).toString();
    }
    void startKx() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_kx.setProcessEnvironment(env);
        m_kx.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_kx.start(m_world->programDir() + QStringLiteral("/KX.exe"), QStringList());
        QVERIFY(m_kx.waitForStarted(kLong));
    }
    void killKx() {
        m_kx.kill(); // SIGKILL: nothing of the program's own runs any more
        QVERIFY(m_kx.waitForFinished(kLong));
        QCOMPARE(m_kx.exitStatus(), QProcess::CrashExit);
    }

private slots:
    // One world for all: the process's catalogue client keeps the service it met first.
    void initTestCase() {
        m_world = std::make_unique<HallWorld>();
        QVERIFY(m_world->start());
    }
    void init() {
        const QString program = m_world->programDir() + QLatin1Char('/');
        for (const char *folder : {"xml", "EmuDownloadedFiles", "icon", "cache", "packages", "elsewhere"})
            QVERIFY(QDir(program + QLatin1String(folder)).removeRecursively());
        for (const char *file : {"KX.exe", "libxldl.so"})
            QFile::remove(program + QLatin1String(file));
        m_world->writeSettings();
        m_world->writeControl("[Morv_NetFxInstalled]\nresult=1\n[Morv_LaunchVm]\ndelay=600000\n");
        QVERIFY(m_world->service().clearFaults());
        QVERIFY(m_world->service().setFault(QStringLiteral("/version/ajaxGetUpgradeInfo"), {500, -1, 0, false, 0}));
        m_world->service().clearLog();
    }
    void cleanup() {
        m_hall.reset();
        if (!m_inRoot.isEmpty()) {
            QFile::remove(m_inRoot);
            QFile::remove(m_inRoot + QStringLiteral(".tmp"));
            m_inRoot.clear();
        }
        if (m_kx.state() != QProcess::NotRunning) {
            m_kx.kill();
            m_kx.waitForFinished(10000);
        }
    }
    void cleanupTestCase() { m_world.reset(); }

    void killedHallResumesTheDownload_data() { addDownloaderRows(); }
    void killedHallResumesTheDownload() {
        QFETCH(bool, useEngine);
        const QString program = m_world->programDir();
        QVERIFY(QFile::copy(QStringLiteral(KX_PROGRAM_DIR "/KX.exe"), program + QStringLiteral("/KX.exe")));
        QVERIFY(QFile::link(QStringLiteral(KX_PROGRAM_DIR "/libxldl.so"), program + QStringLiteral("/libxldl.so")));
        m_world->writeSettings(useEngine);
        MorvApkInfo *racer = failedDownload(kRacer);
        racer->state = ApkState::DownloadPaused; // so that the file shows when it has failed
        writeGames({racer});
        QVERIFY(m_world->service().setFault(apkPath(kRacer), {0, kCut, 0, false, 1}));

        // The download starts again with the rows and breaks off; then KX is killed.
        startKx();
        WAIT_VERIFY(readFile(listFile()).contains("state=\"10\""), kLong);
        const qint64 kept = QFileInfo(partial(kRacer, useEngine)).size();
        QVERIFY2(kept > 0 && kept <= kCut, qPrintable(QString::number(kept)));
        killKx();
        QCOMPARE(packageRequests(kRacer).size(), 1);
        m_world->service().clearLog();

        // The next start goes on from the bytes on disk.
        startKx();
        const QByteArray md5 = HallWorld::newestSample(kRacer).value(QStringLiteral("md5")).toString().toLatin1();
        WAIT_COMPARE(md5Of(target(kRacer)), md5, kLong);
        const QVector<QJsonObject> requests = packageRequests(kRacer);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(range(requests.at(0)), QStringLiteral("bytes=%1-").arg(kept));
        WAIT_VERIFY(readFile(listFile()).contains("state=\"6\""), kLong);
        QVERIFY(!QFileInfo::exists(partial(kRacer, useEngine)));
        killKx();
    }

    void retryResumesTheDownload_data() { addDownloaderRows(); }
    void retryResumesTheDownload() {
        QFETCH(bool, useEngine);
        m_world->writeSettings(useEngine);
        writeGames({failedDownload(kKingdom)});
        QVERIFY(m_world->service().setFault(apkPath(kKingdom), {0, kCut, 0, false, 1}));
        DialogResponder closedConnection(QStringLiteral("MorvMsgDialog"), QStringLiteral("yesBtn"));
        m_hall = std::make_unique<MorvLudoraEx>(nullptr, m_world->programDir());
        WAIT_COMPARE(status(kKingdom), QStringLiteral("下载错误"), kLong);
        QCOMPARE(state(kKingdom), qint32(ApkState::DownloadFailed));
        const qint64 kept = QFileInfo(partial(kKingdom, useEngine)).size();
        QVERIFY2(kept > 0 && kept <= kCut, qPrintable(QString::number(kept)));
        // The row shows the share that is kept, from which the retry goes on.
        const qint64 size = QFileInfo(m_world->servedPackagePath(kKingdom)).size();
        const auto *bar = HallWorld::rowOf(*m_hall, kKingdom)->findChild<QProgressBar *>(QStringLiteral("progressBar"));
        QVERIFY(!bar->isHidden());
        QCOMPARE(bar->value(), int(float(kept) / float(size) * 100.0f));
        m_world->service().clearLog();

        auto *retry = HallWorld::rowOf(*m_hall, kKingdom)->findChild<QCheckBox *>(QStringLiteral("pauseChbox"));
        QVERIFY(!retry->isHidden());
        QTest::mouseClick(retry, Qt::LeftButton);
        WAIT_COMPARE(state(kKingdom), qint32(ApkState::InstallQueued), kLong);
        QCOMPARE(md5Of(target(kKingdom)),
                 HallWorld::newestSample(kKingdom).value(QStringLiteral("md5")).toString().toLatin1());
        const QVector<QJsonObject> requests = packageRequests(kKingdom);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(range(requests.at(0)), QStringLiteral("bytes=%1-").arg(kept));
        QVERIFY(!QFileInfo::exists(partial(kKingdom, useEngine)));
    }

    void storePickOutlivesANewerVersionsReplyOfItsVersion() {
        // A game whose download failed in an earlier run, listed in an older version than the
        // store offers; the catalogue's start-up reply knows nothing of it.
        const QJsonObject sample = HallWorld::newestSample(kKingdom);
        const int offered = sample.value(QStringLiteral("versionCode")).toInt();
        const QByteArray md5 = sample.value(QStringLiteral("md5")).toString().toLatin1();
        const QString slowPath = QStringLiteral("/apks/slow-kingdom.apk");
        QVERIFY(QFile::copy(m_world->servedPackagePath(kKingdom), m_world->servedDir() + slowPath));
        const int serverId = 900000;
        MorvApkInfo *listed = failedDownload(kKingdom, QStringLiteral("/gone/kingdom.apk"), md5);
        listed->serverid = serverId;
        listed->versioncode = offered - 1;
        writeGames({listed});
        m_hall = std::make_unique<MorvLudoraEx>(nullptr, m_world->programDir());
        WAIT_COMPARE(status(kKingdom), QStringLiteral("下载错误"), kLong);

        // 下载 in the store: the offered version downloads, slowly.
        QVERIFY(m_world->service().setFault(slowPath, {0, -1, 600000, false, 0}));
        MorvApkInfo *pick = failedDownload(kKingdom, slowPath, md5);
        pick->serverid = serverId;
        pick->state = ApkState::Installed;
        m_hall->openStorePick(pick);
        MorvApkInfo *game = m_hall->findApkByPackage(kKingdom);
        QCOMPARE(game->state, qint32(ApkState::Downloading));
        const int task = game->dlidapk;
        QVERIFY(task != 0);

        // A reply that offers the version under way leaves the download alone.
        const auto reply = [&](int versionCode) {
            auto offer = std::unique_ptr<MorvApkInfo>(failedDownload(kKingdom, slowPath, md5));
            offer->serverid = serverId;
            offer->versioncode = versionCode;
            offer->version = QStringLiteral("%1.0").arg(versionCode);
            m_hall->onGetPackageByIdsDone({offer.get()}, true, QString());
        };
        reply(offered);
        QCOMPARE(game->state, qint32(ApkState::Downloading));
        QCOMPARE(game->dlidapk, task);
        QCOMPARE(game->versioncode, offered);
        WAIT_VERIFY(readFile(listFile()).contains("state=\"8\""), kLong);

        // A later version stops it; the row and the list file both offer the update.
        reply(offered + 1);
        QCOMPARE(game->state, qint32(ApkState::UpdateAvailable));
        QCOMPARE(game->dlidapk, 0);
        QCOMPARE(HallWorld::rowOf(*m_hall, kKingdom)->findChild<QPushButton *>(QStringLiteral("startBtn"))->text(),
                 QStringLiteral("更新游戏"));
        WAIT_VERIFY(readFile(listFile()).contains("state=\"2\""), kLong);
        QVERIFY(readFile(listFile()).contains(QByteArray("versioncode=\"") + QByteArray::number(offered + 1) + '"'));
    }

    void downloadsNeverLandInTheRoot_data() {
        QTest::addColumn<QString>("settingsFolder"); // relative: below the program folder
        QTest::addColumn<QString>("localSource");
        QTest::addColumn<QString>("expectedFolder");
        const QString apk = QLatin1Char('/') + kRacer + QStringLiteral(".apk");
        // The fallback of an unusable setting is <program>/EmuDownloadedFiles.
        QTest::newRow("setting /.") << "/." << QString() << "EmuDownloadedFiles";
        QTest::newRow("setting /tmp/..") << "/tmp/.." << QString() << "EmuDownloadedFiles";
        QTest::newRow("setting /tmp/../") << "/tmp/../" << QString() << "EmuDownloadedFiles";
        QTest::newRow("record in /") << "packages" << apk << "packages";
        QTest::newRow("record in /.") << "packages" << QStringLiteral("/.") + apk << "packages";
        QTest::newRow("record in /tmp/..") << "packages" << QStringLiteral("/tmp/..") + apk << "packages";
    }
    void downloadsNeverLandInTheRoot() {
        QFETCH(QString, settingsFolder);
        QFETCH(QString, localSource);
        QFETCH(QString, expectedFolder);
        const QString program = m_world->programDir() + QLatin1Char('/');
        setDownloadFolder(settingsFolder.startsWith(QLatin1Char('/')) ? settingsFolder : program + settingsFolder);
        MorvApkInfo *game = failedDownload(kRacer);
        game->localSource = localSource;
        writeGames({game});
        const QString inRoot = QLatin1Char('/') + kRacer + QStringLiteral(".apk");
        QVERIFY(!QFileInfo::exists(inRoot) && !QFileInfo::exists(inRoot + QStringLiteral(".tmp")));
        m_inRoot = inRoot;

        m_hall = std::make_unique<MorvLudoraEx>(nullptr, m_world->programDir());
        WAIT_COMPARE(state(kRacer), qint32(ApkState::InstallQueued), kLong);
        const QString expected = program + expectedFolder + QLatin1Char('/') + kRacer + QStringLiteral(".apk");
        QCOMPARE(m_hall->findApkByPackage(kRacer)->localSource, expected);
        QCOMPARE(md5Of(expected), HallWorld::newestSample(kRacer).value(QStringLiteral("md5")).toString().toLatin1());
        QVERIFY(!QFileInfo::exists(inRoot));
        QVERIFY(!QFileInfo::exists(inRoot + QStringLiteral(".tmp")));
    }

    void fileOfTheRightMd5ThatIsNoPackageOfTheGame_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not a package") << QByteArray("PK\3\4 but nothing of a package ").repeated(500);
        QTest::newRow("another game's package")
            << readFile(QStringLiteral(KX_PROGRAM_DIR "/service-data/apks/") + sampleFile(kKingdom));
    }
    void fileOfTheRightMd5ThatIsNoPackageOfTheGame() {
        QFETCH(QByteArray, content);
        const QString urlPath = QStringLiteral("/apks/offered-racer.apk");
        QVERIFY(writeFile(m_world->servedDir() + urlPath, content));
        writeGames({failedDownload(kRacer, urlPath, md5Of(m_world->servedDir() + urlPath))});
        m_hall = std::make_unique<MorvLudoraEx>(nullptr, m_world->programDir());

        // A failed download the user can retry or remove; nothing of the other game is added.
        WAIT_COMPARE(status(kRacer), QStringLiteral("下载错误"), kLong);
        QCOMPARE(state(kRacer), qint32(ApkState::DownloadFailed));
        QVERIFY(!HallWorld::rowOf(*m_hall, kRacer)->findChild<QCheckBox *>(QStringLiteral("pauseChbox"))->isHidden());
        QVERIFY(!m_hall->findApkByPackage(kKingdom));
        QVERIFY(!HallWorld::rowOf(*m_hall, kKingdom));
        QVERIFY(!QFileInfo::exists(target(kRacer)));
        WAIT_COMPARE(listedRecords(kRacer), 1, kLong);
        QCOMPARE(listedRecords(kKingdom), 0);
        QVERIFY(readFile(listFile()).contains("state=\"10\""));

        // The removal is taken (it ends once the machine runs, which it never does here).
        m_hall->onUninstallCmd(m_hall->findApkByPackage(kRacer), false);
        QVERIFY(!m_hall->findApkByPackage(kRacer));
        QVERIFY(!HallWorld::rowOf(*m_hall, kRacer));
    }

    void updateOfferedInAListOfTenThousandGames() {
        // The ids of 10,000 games the catalogue does not know go out beside a game it has in a
        // newer version: that one still shows its update.
        QList<MorvApkInfo *> games;
        for (int i = 0; i < 10000; ++i) {
            auto *game = new MorvApkInfo;
            game->packagename = QStringLiteral("com.kestrix.filler.g%1").arg(i);
            game->name = QStringLiteral("g%1").arg(i);
            game->serverid = 100000 + i;
            game->versioncode = 1;
            games << game;
        }
        MorvApkInfo *kingdom = failedDownload(kKingdom);
        kingdom->versioncode = 1;
        kingdom->state = ApkState::Installed;
        games << kingdom; // last in the file: the top row
        writeGames(games);
        m_hall = std::make_unique<MorvLudoraEx>(nullptr, m_world->programDir());
        WAIT_COMPARE(state(kKingdom), qint32(ApkState::UpdateAvailable), kLong);
        WAIT_VERIFY(HallWorld::rowOf(*m_hall, kKingdom), kLong);
        auto *start = HallWorld::rowOf(*m_hall, kKingdom)->findChild<QPushButton *>(QStringLiteral("startBtn"));
        WAIT_COMPARE(start->text(), QStringLiteral("更新游戏"), kLong);
        int requests = 0;
        for (const QJsonObject &request : m_world->service().requestsTo(QStringLiteral("/api.php"))) {
            const QString query = request.value(QStringLiteral("query")).toString();
            if (query.contains(QLatin1String("m=getPackageByIds"))) {
                ++requests;
                QVERIFY(query.size() < 8000);
            }
        }
        QVERIFY2(requests > 1, qPrintable(QString::number(requests)));
    }

    void onlyTasksSomethingRefersToStay() {
        const QString program = m_world->programDir();
        const QString cache = program + QStringLiteral("/cache");
        const QString icons = program + QStringLiteral("/icon");
        const QString elsewhere = program + QStringLiteral("/elsewhere");
        const QString downloads = m_world->downloadDir();
        MorvApkInfo *racer = failedDownload(kRacer);
        racer->localSource = target(kRacer);
        writeGames({racer});
        // A finished installer in the cache, and the start of a newer one.
        QVERIFY(writeFile(cache + QStringLiteral("/DotNet.exe"), "installer"));
        QVERIFY(writeFile(cache + QStringLiteral("/MorvCore_9.9.9.tmp"), "part"));
        QVERIFY(writeFile(target(kRacer) + QStringLiteral(".tmp"), "part"));
        QVERIFY(writeFile(elsewhere + QLatin1Char('/') + kRacer + QStringLiteral(".apk.tmp"), "part"));
        const auto task = [](const QString &fileName, int id, const QString &folder) {
            return QStringLiteral("<%1 url=\"http://127.0.0.1:1/%1\" id=\"%2\" engine=\"0\" path=\"%3\"/>")
                .arg(fileName)
                .arg(id)
                .arg(folder);
        };
        const QString racerApk = kRacer + QStringLiteral(".apk");
        const QString tasks = QStringLiteral("<root><id value=\"9\"/><items>") + task(racerApk, 1, downloads) +
                              task(kRacer, 2, icons) + task(QStringLiteral("MorvCore_9.9.9"), 3, cache) +
                              task(QStringLiteral("DotNet.exe"), 4, cache) +
                              task(kKingdom + QStringLiteral(".apk"), 5, downloads) + task(racerApk, 6, elsewhere) +
                              task(kKingdom, 7, icons) + QStringLiteral("</items></root>");
        QVERIFY(writeFile(taskFile(), tasks.toUtf8()));

        // No download of this run before the catalogue's reply: the list as the start-up left it.
        QVERIFY(m_world->service().setFault(QStringLiteral("/api.php"), {0, -1, 15000, false, 0}));
        m_hall = std::make_unique<MorvLudoraEx>(nullptr, program);
        WAIT_VERIFY(m_hall->isStarted(), kLong);
        QByteArray kept;
        WAIT_VERIFY(!(kept = readFile(taskFile())).contains("id=\"4\""), kLong);
        for (int id : {1, 2, 3})
            QVERIFY2(kept.contains(QByteArray("id=\"") + QByteArray::number(id) + '"'), kept.constData());
        for (int id : {4, 5, 6, 7})
            QVERIFY2(!kept.contains(QByteArray("id=\"") + QByteArray::number(id) + '"'), kept.constData());
        // The partial data of what stays is kept; a finished installer stays in the cache.
        QVERIFY(QFileInfo::exists(target(kRacer) + QStringLiteral(".tmp")));
        QVERIFY(QFileInfo::exists(cache + QStringLiteral("/MorvCore_9.9.9.tmp")));
        QVERIFY(QFileInfo::exists(cache + QStringLiteral("/DotNet.exe")));
        QVERIFY(!QFileInfo::exists(elsewhere + QLatin1Char('/') + kRacer + QStringLiteral(".apk.tmp")));
    }

    // A run killed just as a download began may leave its data with neither task nor record; the
    // next start removes it, and never a file of another name or one a listed game may resume.
    void partialDataOfNoGameGoesAtStart() {
        const QString program = m_world->programDir();
        const QString downloads = m_world->downloadDir() + QLatin1Char('/');
        const QString icons = program + QStringLiteral("/icon/");
        const QString gone = QStringLiteral("com.kestrix.gone");
        writeGames({failedDownload(kRacer)});
        const QStringList orphans{
            downloads + gone + QStringLiteral(".apk.tmp"), downloads + gone + QStringLiteral(".apk.dltmp"),
            downloads + gone + QStringLiteral(".apk.dlcfg"), icons + gone + QStringLiteral(".tmp")};
        const QStringList kept{partial(kRacer, false),
                               partial(kRacer, true),
                               downloads + gone + QStringLiteral(".apk"),
                               downloads + gone + QStringLiteral(".tmp"),
                               downloads + QStringLiteral("My Game.apk.tmp"),
                               downloads + QStringLiteral("notes.apk.txt.dltmp"),
                               icons + kRacer + QStringLiteral(".tmp"),
                               icons + gone};
        for (const QString &path : orphans + kept)
            QVERIFY(writeFile(path, "partial"));
        // The racer's download waits for the catalogue's reply.
        QVERIFY(m_world->service().setFault(QStringLiteral("/api.php"), {0, -1, 15000, false, 0}));
        m_hall = std::make_unique<MorvLudoraEx>(nullptr, program);
        WAIT_VERIFY(m_hall->isStarted(), kLong);
        for (const QString &path : orphans)
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        for (const QString &path : kept)
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    }
};

QTEST_MAIN(tst_HallDownloads)
#include "tst_HallDownloads.moc"
