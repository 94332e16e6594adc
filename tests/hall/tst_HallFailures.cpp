// The hall's failure paths as the user meets them, in this process against the local service
// and the emulator stand-in: a .NET repair that fails or meets a running installer, emulator
// installers that do not arrive, arrive damaged or lie damaged in the cache, game downloads
// that fail (404, connection closed, an address the downloader refuses, the download engine
// missing), the removal of games the emulator never had, and an uninstall left over from an
// earlier run, and a .NET runtime that comes after its installer failed. Each failure ends in a
// state the user can leave. The cases follow each other in one world.
#include "ApkDbFile.h"
#include "EditionState.h"
#include "HallWorld.h"
#include "MorvApkInfo.h"
#include "MorvGameListItem.h"
#include "MorvLudoraEx.h"
#include "MorvStoreLink.h"
#include "MorvaneApi.h"
#include "WindowWait.h"

#include <QAbstractEventDispatcher>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>
#include <memory>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A copy of sleep(1) under another executable name, running until destroyed.
class NamedProcess {
public:
    explicit NamedProcess(const QString &folder, const QString &exeName) {
        const QString copy = folder + QLatin1Char('/') + exeName;
        QDir().mkpath(folder);
        QFile::remove(copy);
        QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), copy);
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_process.start(copy, {QStringLiteral("300")});
        m_process.waitForStarted();
    }
    ~NamedProcess() {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

// The row's status text each time a message dialog shows, and the messages' texts.
class MessageWatcher : public QObject {
public:
    explicit MessageWatcher(std::function<QString()> rowStatus) : m_rowStatus(std::move(rowStatus)) {
        qApp->installEventFilter(this);
    }
    QStringList texts;
    QStringList statusWhenShown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("MorvMsgDialog")) {
            if (auto *label = watched->findChild<QLabel *>(QStringLiteral("lb_content")))
                texts << label->text();
            statusWhenShown << m_rowStatus();
            QTimer::singleShot(0, static_cast<QWidget *>(watched), &QWidget::close);
        }
        return false;
    }

private:
    std::function<QString()> m_rowStatus;
};

} // namespace

class tst_HallFailures : public QObject {
    Q_OBJECT

    std::unique_ptr<HallWorld> m_world;
    std::unique_ptr<MorvLudoraEx> m_hall;

    template <typename T> T *child(const char *name) const { return m_hall->findChild<T *>(QLatin1String(name)); }
    QString status(const QString &package) const {
        MorvGameListItem *row = HallWorld::rowOf(*m_hall, package);
        auto *label = row ? row->findChild<QLabel *>(QStringLiteral("lb_status")) : nullptr;
        return label && !label->isHidden() ? label->text() : QString();
    }
    qint32 state(const QString &package) const {
        const MorvApkInfo *game = m_hall->findApkByPackage(package);
        return game ? game->state : -1;
    }
    QJsonObject emulatorManifest() const {
        return readObject(m_world->servedDir() + QStringLiteral("/files/emulator.json"));
    }
    QString cachedEmulatorInstaller() const {
        return m_world->programDir() + QStringLiteral("/cache/MorvCore_") +
               emulatorManifest().value(QStringLiteral("version")).toString();
    }
    QString emulatorStatus() const { return child<QLabel>("lb_emuwait")->text(); }
    int requestsTo(const QString &path) const { return m_world->service().requestsTo(path).size(); }
    // Starts the hall, whose first show runs the .NET dialog modally, and runs step inside it.
    void startHallThroughTheDotNetDialog(void (tst_HallFailures::*step)(QWidget *)) {
        bool ran = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            QWidget *dialog = visibleTopLevel(QStringLiteral("MorvInstallDotNetDialog"));
            if (!dialog)
                return;
            watch.stop();
            (this->*step)(dialog);
            if (dialog->isVisible())
                dialog->close(); // a failed step must not keep the modal loop running
            ran = true;
        });
        watch.start(50);
        startHall();
        WAIT_VERIFY(ran, kLong);
        WAIT_VERIFY(!visibleTopLevel(QStringLiteral("MorvInstallDotNetDialog")), kLong);
    }
    void startHall() {
        m_hall.reset();
        m_hall = std::make_unique<MorvLudoraEx>(nullptr, m_world->programDir());
        m_hall->show();
        QVERIFY(waitForExposed(m_hall.get()));
        WAIT_VERIFY(m_hall->isStarted(), kLong);
    }
    // A click on the store's link for package, as the store page offers it, with downurl.
    void pickFromStore(const QString &package, const QString &downurl) {
        const QJsonObject sample = HallWorld::newestSample(package);
        const QJsonObject link{
            {QStringLiteral("id"), QString::number(HallWorld::serverId(package))},
            {QStringLiteral("package_name"), package},
            {QStringLiteral("package_versionCode"), QString::number(sample["versionCode"].toInt())},
            {QStringLiteral("name"), sample["label"].toString()},
            {QStringLiteral("downurl"), downurl},
            {QStringLiteral("icon"),
             QStringLiteral("http://%1/apks/%2").arg(m_world->service().host(), sample["icon"].toString())},
            {QStringLiteral("md5"), sample["md5"].toString()}};
        QUrl url(QStringLiteral("morv://game_open"));
        url.setFragment(QString::fromUtf8(QJsonDocument(link).toJson(QJsonDocument::Compact)));
        QVERIFY(!m_hall->acceptNavigation(url, MorvStoreLink::homePage(m_world->service().host())));
        WAIT_VERIFY(m_hall->findApkByPackage(package), kLong);
    }
    QString servedPackageUrl(const QString &package) const {
        return QStringLiteral("http://%1/apks/%2")
            .arg(m_world->service().host(), HallWorld::newestSample(package)["file"].toString());
    }
    QString servedPackageUrlPath(const QString &package) const {
        return QStringLiteral("/apks/") + HallWorld::newestSample(package)["file"].toString();
    }
    int listedRecords(const QString &package) const {
        const QByteArray list = readFile(m_world->programDir() + QStringLiteral("/xml/apkdb.xml"));
        return list.count(QByteArray("packagename=\"") + package.toLatin1() + '"');
    }
    bool emulatorHas(const QString &package) const {
        const MorvaneApi &api = MorvaneApi::instance();
        return api.Morv_IsAppInstalled && api.Morv_IsAppInstalled(package.toUtf8().constData(), 0) == 0;
    }
    void waitUntilInstalled(const QString &package) {
        WAIT_COMPARE(state(package), qint32(ApkState::Installed), kLong);
        WAIT_COMPARE(status(package), QString(), kLong);
    }

private slots:
    void initTestCase() {
        m_world = std::make_unique<HallWorld>();
        QVERIFY(m_world->start());
        m_world->writeSettings();
    }
    void cleanupTestCase() {
        if (m_hall) {
            const int shutdowns = m_world->traced("event", "Morv_ShutdownVm");
            m_hall->quitApplication();
            WAIT_VERIFY(m_world->traced("event", "Morv_ShutdownVm") > shutdowns, kLong);
        }
        m_hall.reset();
        m_world.reset();
    }

    // Runs inside the dialog's modal loop, which the hall's first show starts.
    void repairTheRuntime(QWidget *dialog) {
        const QString dotNetPath =
            readObject(m_world->servedDir() + QStringLiteral("/files/dotnet.json"))["path"].toString();
        auto *button = dialog->findChild<QPushButton *>(QStringLiteral("yesBtn"));
        auto *content = dialog->findChild<QLabel *>(QStringLiteral("lb_content"));
        const QString repair = QStringLiteral("缺少.NET环境，修复后才能正常游戏！");
        const auto offersRepair = [&] {
            return button->isVisible() && button->text() == QStringLiteral("修复") && content->text() == repair;
        };
        QVERIFY(offersRepair());

        // The installer's download fails: the repair is offered again.
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!button->isVisible());
        WAIT_VERIFY(offersRepair(), kLong);
        QCOMPARE(requestsTo(dotNetPath), 1);
        QVERIFY(m_world->service().clearFaults());
        QVERIFY(m_world->service().setFault(emulatorManifest()["path"].toString(), {404, -1, 0, false, 0}));

        // Another installer runs already: the dialog waits for it, then looks again.
        {
            NamedProcess running(m_world->programDir() + QStringLiteral("/elsewhere"), QStringLiteral("setup.exe"));
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(content->text(), QStringLiteral("请根据弹出提示完成.NET环境安装。"));
            QTest::qWait(1500);
            QVERIFY(!button->isVisible());
        }
        WAIT_VERIFY(offersRepair(), kLong);
        QCOMPARE(requestsTo(dotNetPath), 1);

        // A damaged installer in the cache is fetched again before it runs.
        const QString cached = m_world->programDir() + QStringLiteral("/cache/DotNet.exe");
        QVERIFY(writeFile(cached, "#!/bin/sh\nexit 0\n"));
        // A slow download: the watch of the earlier installer must not offer the button meanwhile.
        QVERIFY(m_world->service().setFault(dotNetPath, {0, -1, 2500, false, 1}));
        QTest::mouseClick(button, Qt::LeftButton);
        // However long the download and the install take, the button comes back only with their end.
        const QString done = QStringLiteral("恭喜您！安装完成，立即开始游戏吧！");
        for (QDeadlineTimer deadline(kLong); content->text() != done && !deadline.hasExpired();) {
            QVERIFY(!button->isVisible());
            QTest::qWait(50);
        }
        QCOMPARE(content->text(), done);
        QCOMPARE(requestsTo(dotNetPath), 2);
        QCOMPARE(md5Of(cached), md5Of(m_world->servedDir() + dotNetPath));
        QCOMPARE(m_world->trace(QStringLiteral("tool"), QStringLiteral("DotNet.exe")).size(), 1);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Runs inside the dialog's modal loop: an outside installer ends without success, then the
    // runtime is installed by hand.
    void seeTheRuntimeComeLater(QWidget *dialog) {
        auto *button = dialog->findChild<QPushButton *>(QStringLiteral("yesBtn"));
        auto *content = dialog->findChild<QLabel *>(QStringLiteral("lb_content"));
        {
            NamedProcess running(m_world->programDir() + QStringLiteral("/elsewhere"), QStringLiteral("setup.exe"));
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(content->text(), QStringLiteral("请根据弹出提示完成.NET环境安装。"));
        }
        WAIT_VERIFY(button->isVisible() && button->text() == QStringLiteral("修复"), kLong);
        QVERIFY(EditionState().update([](EditionStateData &d) { d.netFx = true; }));
        const QString done = QStringLiteral("恭喜您！安装完成，立即开始游戏吧！");
        WAIT_COMPARE(content->text(), done, kLong);
        // The watch has seen it and ends: an installer that runs and ends later, with the runtime
        // missing again, turns nothing back.
        QVERIFY(EditionState().update([](EditionStateData &d) { d.netFx = false; }));
        {
            NamedProcess running(m_world->programDir() + QStringLiteral("/elsewhere"), QStringLiteral("setup.exe"));
            QTest::qWait(1500);
        }
        QTest::qWait(1500);
        QCOMPARE(content->text(), done);
        QVERIFY(EditionState().update([](EditionStateData &d) { d.netFx = true; }));
    }

    void dotNetRepairAlwaysComesBackToAButton() {
        const QString dotNetPath =
            readObject(m_world->servedDir() + QStringLiteral("/files/dotnet.json"))["path"].toString();
        QVERIFY(m_world->service().setFault(dotNetPath, {404, -1, 0, false, 0}));
        // The emulator's installer is missing too, for the next case.
        QVERIFY(m_world->service().setFault(emulatorManifest()["path"].toString(), {404, -1, 0, false, 0}));
        startHallThroughTheDotNetDialog(&tst_HallFailures::repairTheRuntime);
    }

    void emulatorInstallerFailuresEndInTheStatusBox() {
        // Not found: the status box says so, nothing is installed.
        auto *box = child<QWidget>("emuWidget");
        WAIT_VERIFY(box->isVisibleTo(m_hall.get()) && emulatorStatus() == QStringLiteral("下载失败"), kLong);
        QCOMPARE(m_world->traced("call", "Morv_InstallEmulator"), 0);
        QVERIFY(m_world->service().clearFaults());

        // Damaged on the way: the MD5 check deletes it.
        const QString served = m_world->servedDir() + emulatorManifest()["path"].toString();
        const QByteArray original = readFile(served);
        QVERIFY(writeFile(served, original + "damaged on the way"));
        m_world->service().clearLog();
        startHall();
        WAIT_VERIFY(requestsTo(emulatorManifest()["path"].toString()) == 1 &&
                        emulatorStatus() == QStringLiteral("下载失败"),
                    kLong);
        QVERIFY(!QFile::exists(cachedEmulatorInstaller()));
        QCOMPARE(m_world->traced("call", "Morv_InstallEmulator"), 0);
        QVERIFY(writeFile(served, original));
    }

    void damagedCachedInstallerIsFetchedAgain() {
        // From here on downloads go through the download engine, which this process lacks:
        // each one switches to the own downloader.
        m_world->writeSettings(true);
        QVERIFY(writeFile(cachedEmulatorInstaller(),
                          readFile(m_world->servedDir() + emulatorManifest()["path"].toString()).left(4096)));
        m_world->service().clearLog();
        startHall();
        WAIT_COMPARE(m_world->traced("event", "Morv_InstallEmulator"), 1, kLong);
        const QJsonObject installed =
            m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_InstallEmulator"))[0];
        QCOMPARE(installed["code"].toInt(), 0);
        QCOMPARE(requestsTo(emulatorManifest()["path"].toString()), 1);
        QCOMPARE(md5Of(cachedEmulatorInstaller()), emulatorManifest()["md5"].toString().toLatin1());
        WAIT_VERIFY(m_world->traced("event", "Morv_LaunchVm") > 0, kLong);
        QCOMPARE(m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_LaunchVm")).constLast()["code"].toInt(),
                 0);
    }

    void failedGameDownloadsOfferRetryAndRemoval_data() {
        QTest::addColumn<QString>("package");
        QTest::addColumn<int>("faultStatus");
        QTest::addColumn<qint64>("truncateAfter");
        QTest::addColumn<QString>("downurl"); // empty: the served package
        QTest::addColumn<QString>("message");
        QTest::newRow("not found") << kRacer << 404 << qint64(-1) << QString() << QString();
        QTest::newRow("connection closed")
            << kKingdom << 0 << qint64(100) << QString() << QStringLiteral("网络连接关闭");
        QTest::newRow("address refused") << kFruit << 0 << qint64(-1) << QStringLiteral("ftp://127.0.0.1/fruit.apk")
                                         << QString();
    }
    void failedGameDownloadsOfferRetryAndRemoval() {
        QFETCH(QString, package);
        QFETCH(int, faultStatus);
        QFETCH(qint64, truncateAfter);
        QFETCH(QString, downurl);
        QFETCH(QString, message);
        if (faultStatus || truncateAfter >= 0)
            QVERIFY(
                m_world->service().setFault(servedPackageUrlPath(package), {faultStatus, truncateAfter, 0, false, 0}));
        MessageWatcher messages([this, package] { return status(package); });
        pickFromStore(package, downurl.isEmpty() ? servedPackageUrl(package) : downurl);
        WAIT_COMPARE(state(package), qint32(ApkState::DownloadFailed), kLong);
        WAIT_COMPARE(status(package), QStringLiteral("下载错误"), kLong);
        QVERIFY(!HallWorld::rowOf(*m_hall, package)->findChild<QCheckBox *>(QStringLiteral("pauseChbox"))->isHidden());
        if (!message.isEmpty()) {
            // The row shows the failure before the message takes the user's attention.
            WAIT_COMPARE(messages.texts, QStringList{message}, kLong);
            QCOMPARE(messages.statusWhenShown, QStringList{QStringLiteral("下载错误")});
        }
        QVERIFY(m_world->service().clearFaults());

        // The game never reached the emulator: removing it finishes at once.
        const int uninstalls = m_world->traced("event", "Morv_UninstallApk");
        m_hall->onUninstallCmd(m_hall->findApkByPackage(package), false);
        WAIT_COMPARE(m_world->traced("event", "Morv_UninstallApk"), uninstalls + 1, kLong);
        WAIT_COMPARE(listedRecords(package), 0, kLong);
        QCOMPARE(state(package), -1);
        const QString tasks = m_world->programDir() + QStringLiteral("/xml/download.xml");
        WAIT_VERIFY2(!readFile(tasks).contains(package.toLatin1()), QString::fromUtf8(readFile(tasks)), kLong);
    }

    void removedGameComesBackAndStaysAfterARestart() {
        // The game whose download was not found comes back from the store, over the engine's
        // fallback, and stays installed through a restart.
        pickFromStore(kRacer, servedPackageUrl(kRacer));
        waitUntilInstalled(kRacer);
        QVERIFY(emulatorHas(kRacer));
        const int uninstalls = m_world->traced("call", "Morv_UninstallApk");
        const int launches = m_world->traced("event", "Morv_LaunchVm");
        // A marker queued before the machine runs: the left-over work of the last run is done
        // when it is.
        startHall();
        QVERIFY(m_hall->addApkFromLocalFile(m_world->servedPackagePath(kBlocks), false, true));
        WAIT_VERIFY(m_world->traced("event", "Morv_LaunchVm") > launches, kLong);
        waitUntilInstalled(kBlocks);
        waitUntilInstalled(kRacer);
        QCOMPARE(m_world->traced("call", "Morv_UninstallApk"), uninstalls);
        QVERIFY(emulatorHas(kRacer));
    }

    void leftOverUninstallNeverRemovesAGameAddedAgain() {
        // An uninstall that fails for an installed game stays for the next run ...
        m_world->writeControl("[Morv_UninstallApk]\nresult=201\n");
        const int uninstalls = m_world->traced("event", "Morv_UninstallApk");
        m_hall->onUninstallCmd(m_hall->findApkByPackage(kRacer), false);
        WAIT_COMPARE(m_world->traced("event", "Morv_UninstallApk"), uninstalls + 1, kLong);
        WAIT_VERIFY(!m_hall->findApkByPackage(kRacer), kLong);
        m_world->writeControl({});
        // ... but the user adds the game again meanwhile.
        QVERIFY(m_hall->addApkFromLocalFile(m_world->servedPackagePath(kRacer), false, true));
        waitUntilInstalled(kRacer);
        WAIT_COMPARE(listedRecords(kRacer), 2, kLong); // the list on its way to the disk

        // A download that never got a task is listed too: it becomes a failed download.
        m_hall.reset();
        const QString list = m_world->programDir() + QStringLiteral("/xml/apkdb.xml");
        QList<MorvApkInfo *> games;
        QCOMPARE(ApkDbFile::load(list, &games), ApkDbFile::LoadResult::Loaded);
        auto *stuck = new MorvApkInfo;
        stuck->packagename = kDragon;
        stuck->name = QStringLiteral("stuck");
        stuck->serverSource = QStringLiteral("file:///etc/passwd");
        stuck->state = ApkState::Downloading;
        games << stuck;
        QVERIFY(ApkDbFile::save(list, games));
        qDeleteAll(games);

        const int calls = m_world->traced("call", "Morv_UninstallApk");
        startHall();
        QVERIFY(m_hall->addApkFromLocalFile(m_world->servedPackagePath(kKingdom), false, true));
        waitUntilInstalled(kKingdom);
        WAIT_COMPARE(listedRecords(kRacer), 1, kLong);
        QCOMPARE(m_world->traced("call", "Morv_UninstallApk"), calls);
        QVERIFY(emulatorHas(kRacer));
        QCOMPARE(state(kRacer), qint32(ApkState::Installed));
        WAIT_COMPARE(state(kDragon), qint32(ApkState::DownloadFailed), kLong);
        WAIT_COMPARE(status(kDragon), QStringLiteral("下载错误"), kLong);
    }

    void dotNetWatchFollowsARuntimeThatComesLater() {
        QVERIFY(EditionState().update([](EditionStateData &d) { d.netFx = false; }));
        startHallThroughTheDotNetDialog(&tst_HallFailures::seeTheRuntimeComeLater);
    }
};

QTEST_MAIN(tst_HallFailures)
#include "tst_HallFailures.moc"
