// The game hall as the user meets it, in this process against the local service and the
// emulator stand-in: the missing emulator and .NET runtime fetched, verified and installed, a
// local package installed, launched, stopped and uninstalled, store links downloaded, verified
// and installed, and the game queue working one operation at a time. The cases follow each
// other in one world: each leaves the emulator and the list as the next one expects them.
#include "EditionState.h"
#include "HallWorld.h"
#include "MorvApkInfo.h"
#include "MorvGameListItem.h"
#include "MorvLudoraEx.h"
#include "MorvWebEngineView.h"
#include "MorvaneApi.h"
#include "WindowWait.h"

#include <win/Processes.h>
#include <win/Registry.h>
#include <win/Shell.h>

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QWebElement>
#include <QWebFrame>
#include <QtTest>
#include <memory>

namespace {

// Long enough for a machine several times slower than a quiet one.

} // namespace

class tst_HallProgram : public QObject {
    Q_OBJECT

    std::unique_ptr<HallWorld> m_world;
    std::unique_ptr<MorvLudoraEx> m_hall;

    QString status(const QString &package) const {
        MorvGameListItem *row = HallWorld::rowOf(*m_hall, package);
        auto *label = row ? row->findChild<QLabel *>(QStringLiteral("lb_status")) : nullptr;
        return label && !label->isHidden() ? label->text() : QString();
    }
    QPushButton *startButton(const QString &package) const {
        MorvGameListItem *row = HallWorld::rowOf(*m_hall, package);
        return row ? row->findChild<QPushButton *>(QStringLiteral("startBtn")) : nullptr;
    }
    qint32 state(const QString &package) const {
        const MorvApkInfo *game = m_hall->findApkByPackage(package);
        return game ? game->state : -1;
    }
    QWebFrame *store() const { return m_hall->findChild<MorvWebEngineView *>()->page()->mainFrame(); }
    void clickInStore(const QString &selector) {
        MorvWebEngineView *view = m_hall->findChild<MorvWebEngineView *>();
        WAIT_VERIFY2(!store()->findFirstElement(selector).isNull(),
                     QStringLiteral("%1 not in the store's page %2 (%3 bytes)")
                         .arg(selector, store()->requestedUrl().toString())
                         .arg(store()->toHtml().size()),
                     kLong);
        QWebElement element = store()->findFirstElement(selector);
        element.evaluateJavaScript(QStringLiteral("this.scrollIntoView(false)"));
        const QPoint centre = element.geometry().center() - store()->scrollPosition();
        // The page sees the pointer arrive; the display's shared pointer stays where it is.
        QMouseEvent arrive(QEvent::MouseMove, centre, view->mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
                           Qt::NoModifier);
        QApplication::sendEvent(view, &arrive);
        QTest::mouseClick(view, Qt::LeftButton, {}, centre);
    }
    void waitUntilInstalled(const QString &package) {
        WAIT_COMPARE(state(package), qint32(ApkState::Installed), kLong);
        QPushButton *start = startButton(package);
        QVERIFY(start);
        QVERIFY(!start->isHidden());
        QCOMPARE(start->text(), QStringLiteral("开始游戏"));
    }
    QStringList installCalls() const {
        QStringList packages;
        for (const QJsonObject &call : m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_InstallApk")))
            packages << QFileInfo(call.value(QStringLiteral("args")).toArray().at(0).toString()).fileName();
        return packages;
    }

    // The user's next start of the hall. That is a new process, so nothing the last one started
    // may still report: its machine starts end first, or their reports would reach the new hall.
    void startTheHallAgain() {
        WAIT_VERIFY(m_world->machineStartsEnded(), kLong);
        m_hall.reset();
        m_hall = std::make_unique<MorvLudoraEx>(nullptr, m_world->programDir());
    }

private slots:
    void initTestCase() {
        m_world = std::make_unique<HallWorld>();
        QVERIFY(m_world->start());
        m_world->writeSettings();
        QVERIFY(QFile::exists(m_world->servedDir() + QStringLiteral("/files/emulator.json")));
    }
    void cleanupTestCase() {
        // Quit as the user does: the emulator's machine and its front end go too.
        if (m_hall) {
            const int shutdowns = m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_ShutdownVm")).size();
            m_hall->quitApplication();
            WAIT_VERIFY(m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_ShutdownVm")).size() > shutdowns,
                        kLong);
        }
        m_hall.reset();
        m_world.reset();
    }

    void missingEmulatorAndRuntimeAreFetchedVerifiedAndInstalled() {
        DialogResponder dotNet(QStringLiteral("MorvInstallDotNetDialog"), QStringLiteral("yesBtn"));
        // The runtime is there before the emulator's installer arrives (the user had it meanwhile),
        // so the first look at the environment installs the emulator; the dialog ends, and the
        // hall looks again, while that install runs.
        const QString done = QStringLiteral("恭喜您！安装完成，立即开始游戏吧！");
        m_world->writeControl("[Morv_InstallEmulator]\ndelay=3000\n");
        dotNet.answerWhen = [this, &done](const QString &content) {
            if (content != done)
                return EditionState().update([](EditionStateData &d) { d.netFx = true; });
            return !m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_InstallEmulator")).isEmpty();
        };
        m_hall = std::make_unique<MorvLudoraEx>(nullptr, m_world->programDir());
        m_hall->show();
        QVERIFY(waitForExposed(m_hall.get()));

        // The runtime: asked for, downloaded, checked and run; the dialog says when it is done.
        WAIT_VERIFY(dotNet.answered.contains(done), kLong);
        const QJsonObject dotNetManifest = readObject(m_world->servedDir() + QStringLiteral("/files/dotnet.json"));
        const QString dotNetFile = m_world->programDir() + QStringLiteral("/cache/DotNet.exe");
        QCOMPARE(md5Of(dotNetFile), dotNetManifest.value(QStringLiteral("md5")).toString().toLatin1());
        // The installer the hall opened ran in its window (no quiet switch) and finished.
        const QVector<QJsonObject> runs = m_world->trace(QStringLiteral("tool"), QStringLiteral("DotNet.exe"));
        QCOMPARE(runs.size(), 1);
        QVERIFY(runs.at(0).value(QStringLiteral("args")).toArray().isEmpty());

        // The emulator: its installer downloaded into the cache, checked and installed; the
        // machine starts.
        WAIT_VERIFY(!m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_LaunchVm")).isEmpty(), kLong);
        const QJsonObject manifest = readObject(m_world->servedDir() + QStringLiteral("/files/emulator.json"));
        const QString version = manifest.value(QStringLiteral("version")).toString();
        const QString installer = m_world->programDir() + QStringLiteral("/cache/MorvCore_") + version;
        QCOMPARE(md5Of(installer), manifest.value(QStringLiteral("md5")).toString().toLatin1());
        const QVector<QJsonObject> installs =
            m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_InstallEmulator"));
        QCOMPARE(installs.size(), 1);
        QCOMPARE(installs.at(0).value(QStringLiteral("args")).toArray().at(0).toString(), installer);
        const QVector<QJsonObject> installed =
            m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_InstallEmulator"));
        QCOMPARE(installed.size(), 1);
        QCOMPARE(installed.at(0).value(QStringLiteral("code")).toInt(), 0);
        m_world->writeControl({});
        // The dialog's end stops the machine and looks again. That comes while the install runs
        // (the look leaves the machine's start to that install) or, on a slow machine, once the
        // machine is up (the look starts it again). Either way the emulator's offer is never asked
        // for with the version read before the install ended, and the machine is only started
        // when it is not running.
        WAIT_VERIFY(!m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_ShutdownVm")).isEmpty(), kLong);
        const auto at = [](const QJsonObject &line) {
            return line.value(QStringLiteral("ms")).toVariant().toLongLong();
        };
        const bool stoppedAfterTheStart =
            at(m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_ShutdownVm")).constFirst()) >=
            at(m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_LaunchVm")).constFirst());
        const int starts = stoppedAfterTheStart ? 2 : 1;
        WAIT_COMPARE(m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_LaunchVm")).size(), starts, kLong);
        QStringList offerVersions;
        const QRegularExpression versionField(QStringLiteral("(?:^|&)version=([^&]*)"));
        for (const QJsonObject &request :
             m_world->service().requestsTo(QStringLiteral("/version/ajaxGetUpgradeInfo"))) {
            const QString query = request.value(QStringLiteral("query")).toString();
            if (query.contains(QLatin1String("appid=TOPXUA")))
                offerVersions << versionField.match(query).captured(1);
        }
        QCOMPARE(offerVersions.size(), starts);
        for (const QString &asked : offerVersions.mid(1))
            QCOMPARE(asked, version);
        for (const QJsonObject &launch : m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_LaunchVm")))
            QCOMPARE(launch.value(QStringLiteral("code")).toInt(), int(morvane::Ok));
        QVERIFY(!win::Registry()
                     .stringValue(win::Hive::LocalMachine, QStringLiteral("SOFTWARE\\Vemuro_582_dt"),
                                  QStringLiteral("InstallDir"))
                     .isEmpty());
        QCOMPARE(m_world->service().requestsTo(manifest.value(QStringLiteral("path")).toString()).isEmpty(), false);

        QCOMPARE(QSettings(m_world->programDir() + QStringLiteral("/xml/PersistantData.ini"), QSettings::IniFormat)
                     .value(QStringLiteral("settings/vmInstallState"))
                     .toInt(),
                 1);
        QVERIFY(m_hall->findChild<QWidget *>(QStringLiteral("emuWidget"))->isHidden());
        QVERIFY(m_hall->findChild<QWidget *>(QStringLiteral("updateEmuBtn"))->isHidden());
    }

    void localPackageInstallsLaunchesStopsAndUninstalls() {
        const QString package = m_world->servedPackagePath(kBlocks);
        MorvApkInfo *game = m_hall->addApkFromLocalFile(package, false, true);
        QVERIFY(game);
        QCOMPARE(game->packagename, kBlocks);
        QVERIFY(HallWorld::rowOf(*m_hall, kBlocks));
        waitUntilInstalled(kBlocks);
        QVERIFY(QFile::exists(m_world->programDir() + QStringLiteral("/icon/") + kBlocks));
        QCOMPARE(installCalls(), QStringList{QFileInfo(package).fileName()});

        // Start: the game runs in the player window.
        QTest::mouseClick(startButton(kBlocks), Qt::LeftButton);
        WAIT_COMPARE(state(kBlocks), qint32(ApkState::Running), kLong);
        WAIT_COMPARE(status(kBlocks), QStringLiteral("正在游戏中..."), kLong);
        QWidget *player = visibleTopLevel(QStringLiteral("GamePlayer"));
        WAIT_VERIFY((player = visibleTopLevel(QStringLiteral("GamePlayer"))), kLong);
        QCOMPARE(m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_LaunchApp")).size(), 1);
        // A usage event goes out once the next one is known (it carries the time until then).
        WAIT_COMPARE(m_world->usageReports(QStringLiteral("game_setup")), 1, kLong);

        // Closing the player stops the game.
        QTest::mouseClick(player->findChild<QWidget *>(QStringLiteral("Titlebar"))
                              ->findChild<QPushButton *>(QStringLiteral("closeBtn")),
                          Qt::LeftButton);
        waitUntilInstalled(kBlocks);
        QVERIFY(!player->isVisible());
        QVERIFY(m_hall->isVisible());
        WAIT_COMPARE(m_world->usageReports(QStringLiteral("game_open")), 1, kLong);

        // Uninstall, after the question.
        const QString list = m_world->programDir() + QStringLiteral("/xml/apkdb.xml");
        const auto listed = [&list] {
            QFile file(list);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("com.kestrix.sample.blocks");
        };
        DialogResponder yes(QStringLiteral("MorvYesNoDialog"), QStringLiteral("yesBtn"));
        m_hall->onUninstallCmd(game, true);
        QCOMPARE(yes.answered, QStringList{QStringLiteral("确定要卸载游戏《方块谜题》吗？")});
        QVERIFY(!HallWorld::rowOf(*m_hall, kBlocks));
        WAIT_COMPARE(m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_UninstallApk")).size(), 1, kLong);
        QCOMPARE(m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_UninstallApk")).size(), 1);
        WAIT_VERIFY(!listed(), kLong);
    }

    void storeLinkDownloadsVerifiesAndInstalls() {
        const int id = HallWorld::serverId(kDragon);
        m_world->service().clearLog();
        clickInStore(QStringLiteral("#get-%1").arg(id));
        WAIT_VERIFY(m_hall->findApkByPackage(kDragon), kLong);
        const MorvApkInfo *game = m_hall->findApkByPackage(kDragon);
        const QJsonObject sample = HallWorld::newestSample(kDragon);
        QCOMPARE(game->serverid, id);
        QCOMPARE(game->md5, sample.value(QStringLiteral("md5")).toString());
        waitUntilInstalled(kDragon);

        const QString downloaded = m_world->downloadDir() + QLatin1Char('/') + kDragon + QStringLiteral(".apk");
        QCOMPARE(md5Of(downloaded), sample.value(QStringLiteral("md5")).toString().toLatin1());
        QVERIFY(QFile::exists(m_world->programDir() + QStringLiteral("/icon/") + kDragon));
        QCOMPARE(m_world->service().requestsTo(QStringLiteral("/index/ajaxDown")).size(), 1);
        QCOMPARE(m_world->service().requestsTo(QStringLiteral("/index/ajaxDown")).at(0)["query"].toString(),
                 QStringLiteral("id=%1").arg(id));
        WAIT_COMPARE(m_world->usageReports(QStringLiteral("game_download_active"), id), 1, kLong);
        QCOMPARE(m_world->usageReports(QStringLiteral("game_close")), 1); // the game closed before
        QCOMPARE(m_world->service().requestsTo(QStringLiteral("/apks/") + sample["file"].toString()).size(), 1);
        QCOMPARE(installCalls().constLast(), kDragon + QStringLiteral(".apk"));
        // The store stays on its page.
        QCOMPARE(m_hall->findChild<MorvWebEngineView *>()->url().path(), QStringLiteral("/"));

        // The same link again: the listed game is launched, not downloaded again.
        m_world->service().clearLog();
        clickInStore(QStringLiteral("#get-%1").arg(id));
        WAIT_COMPARE(state(kDragon), qint32(ApkState::Running), kLong);
        QVERIFY(m_world->service().requestsTo(QStringLiteral("/apks/") + sample["file"].toString()).isEmpty());
        WAIT_VERIFY(visibleTopLevel(QStringLiteral("GamePlayer")), kLong);
        QWidget *player = visibleTopLevel(QStringLiteral("GamePlayer"));
        QTest::mouseClick(player->findChild<QWidget *>(QStringLiteral("Titlebar"))
                              ->findChild<QPushButton *>(QStringLiteral("closeBtn")),
                          Qt::LeftButton);
        waitUntilInstalled(kDragon);
    }

    void emulatorStoppedFromOutsideIsStartedAgainForAGame() {
        waitUntilInstalled(kDragon);
        // The edition's own quit stops the machine behind the hall's back.
        const QString quitTool =
            win::shellFolder(win::ShellFolder::ProgramFiles) + QStringLiteral("/Vemuro_582_dt/VM-Quit.exe");
        QCOMPARE(QProcess::execute(quitTool, {}), 0);
        const int vmStarts = m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_LaunchVm")).size();
        DialogResponder messages(QStringLiteral("MorvMsgDialog"), QStringLiteral("yesBtn"));

        QTest::mouseClick(startButton(kDragon), Qt::LeftButton);
        WAIT_COMPARE(status(kDragon), QStringLiteral("正在游戏中..."), kLong);
        QCOMPARE(state(kDragon), qint32(ApkState::Running));
        QCOMPARE(m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_LaunchVm")).size(), vmStarts + 1);
        QCOMPARE(messages.answered, QStringList());
        QWidget *player = nullptr;
        WAIT_VERIFY((player = visibleTopLevel(QStringLiteral("GamePlayer"))), kLong);
        QTest::mouseClick(player->findChild<QWidget *>(QStringLiteral("Titlebar"))
                              ->findChild<QPushButton *>(QStringLiteral("closeBtn")),
                          Qt::LeftButton);
        waitUntilInstalled(kDragon);
    }

    // The machine goes after its start (the edition's quit, or a front end that dies): an install
    // and an uninstall start it again once and go on; a machine that goes again fails the install
    // as before, and the next try starts it again.
    void operationsOnAStoppedMachineStartItAgainOnce() {
        const QString quitTool =
            win::shellFolder(win::ShellFolder::ProgramFiles) + QStringLiteral("/Vemuro_582_dt/VM-Quit.exe");
        const QString starfleet = QStringLiteral("com.kestrix.sample.starfleet");
        const QString apks = m_world->servedDir() + QStringLiteral("/apks/");
        const auto vmStarts = [this] {
            return m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_LaunchVm")).size();
        };
        DialogResponder messages(QStringLiteral("MorvMsgDialog"), QStringLiteral("yesBtn"));

        QCOMPARE(QProcess::execute(quitTool, {}), 0);
        int starts = vmStarts();
        QVERIFY(m_hall->addApkFromLocalFile(apks + starfleet + QStringLiteral("-3.apk"), false, true));
        waitUntilInstalled(starfleet);
        QCOMPARE(vmStarts(), starts + 1);
        QCOMPARE(messages.answered, QStringList());

        // Started again, the front end dies once more before the install reaches it.
        m_world->writeControl("[VemuroPlayer]\nlifetime=300\n");
        QCOMPARE(QProcess::execute(quitTool, {}), 0);
        starts = vmStarts();
        QVERIFY(m_hall->addApkFromLocalFile(apks + starfleet + QStringLiteral("-4.apk"), false, true));
        WAIT_COMPARE(state(starfleet), qint32(ApkState::InstallFailed), kLong);
        QCOMPARE(status(starfleet), QStringLiteral("安装错误"));
        WAIT_COMPARE(messages.answered.size(), 1, kLong);
        QCOMPARE(messages.answered.at(0), QStringLiteral("安卓模拟器尚未启动，请稍后重试"));
        QCOMPARE(vmStarts(), starts + 1);

        m_world->writeControl({});
        starts = vmStarts();
        QTest::mouseClick(HallWorld::rowOf(*m_hall, starfleet)->findChild<QCheckBox *>(QStringLiteral("pauseChbox")),
                          Qt::LeftButton);
        waitUntilInstalled(starfleet);
        QCOMPARE(vmStarts(), starts + 1);

        QCOMPARE(QProcess::execute(quitTool, {}), 0);
        starts = vmStarts();
        DialogResponder yes(QStringLiteral("MorvYesNoDialog"), QStringLiteral("yesBtn"));
        const QPointer<MorvApkInfo> record = m_hall->findApkByPackage(starfleet);
        m_hall->onUninstallCmd(record, true);
        // The record goes once the emulator has uninstalled the package.
        WAIT_VERIFY(!record, kLong);
        QCOMPARE(
            m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_UninstallApk")).constLast()["code"].toInt(),
            0);
        QCOMPARE(vmStarts(), starts + 1);
        QCOMPARE(messages.answered.size(), 1);
    }

    void damagedDownloadIsRefusedAndRetried() {
        const QString served = m_world->servedPackagePath(kFruit);
        QFile file(served);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();
        file.close();
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write("damaged on the way");
        file.close();

        clickInStore(QStringLiteral("#get-%1").arg(HallWorld::serverId(kFruit)));
        WAIT_COMPARE(state(kFruit), qint32(ApkState::DownloadFailed), kLong);
        QCOMPARE(status(kFruit), QStringLiteral("下载错误"));
        QVERIFY(!QFile::exists(m_world->downloadDir() + QLatin1Char('/') + kFruit + QStringLiteral(".apk")));
        QCOMPARE(installCalls().count(kFruit + QStringLiteral(".apk")), 0);

        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(original);
        file.close();
        auto *retry = HallWorld::rowOf(*m_hall, kFruit)->findChild<QCheckBox *>(QStringLiteral("pauseChbox"));
        QVERIFY(!retry->isHidden());
        QTest::mouseClick(retry, Qt::LeftButton);
        QVERIFY(retry->isHidden());
        waitUntilInstalled(kFruit);
        QCOMPARE(installCalls().count(kFruit + QStringLiteral(".apk")), 1);
    }

    void retriedInstallHoldsTheQueue() {
        // The library calls the first failures worth retrying: three attempts in all, and the
        // package queued behind waits for the last.
        m_world->writeControl("[Morv_InstallApk]\nresults=105,105,105\n");
        DialogResponder message(QStringLiteral("MorvMsgDialog"), QStringLiteral("yesBtn"));
        const QString racer = m_world->servedPackagePath(kRacer);
        const QString kingdom = m_world->servedPackagePath(kKingdom);
        const int before = installCalls().size();
        QVERIFY(m_hall->addApkFromLocalFile(racer, false, true));
        QVERIFY(m_hall->addApkFromLocalFile(kingdom, false, true));
        QCOMPARE(state(kKingdom), qint32(ApkState::InstallQueued));
        waitUntilInstalled(kKingdom);
        QCOMPARE(state(kRacer), qint32(ApkState::InstallFailed));
        QCOMPARE(status(kRacer), QStringLiteral("安装错误"));
        const QString racerFile = QFileInfo(racer).fileName();
        QCOMPARE(installCalls().mid(before),
                 (QStringList{racerFile, racerFile, racerFile, QFileInfo(kingdom).fileName()}));
        QCOMPARE(message.answered.size(), 1);

        // The retry box installs it again.
        m_world->writeControl({});
        QTest::mouseClick(HallWorld::rowOf(*m_hall, kRacer)->findChild<QCheckBox *>(QStringLiteral("pauseChbox")),
                          Qt::LeftButton);
        waitUntilInstalled(kRacer);
    }

    void failedUninstallDoesNotStopLaterInstalls() {
        m_world->writeControl("[Morv_UninstallApk]\nresult=201\n");
        DialogResponder yes(QStringLiteral("MorvYesNoDialog"), QStringLiteral("yesBtn"));
        MorvApkInfo *racer = m_hall->findApkByPackage(kRacer);
        m_hall->onUninstallCmd(racer, true);
        const QString blocks = m_world->servedPackagePath(kBlocks);
        QVERIFY(m_hall->addApkFromLocalFile(blocks, false, true));
        waitUntilInstalled(kBlocks);
        WAIT_COMPARE(
            m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_UninstallApk")).constLast()["code"].toInt(),
            201, kLong);
        // The game stays listed as being uninstalled, without its row, for the next start.
        QVERIFY(!m_hall->findApkByPackage(kRacer));
        QVERIFY(!HallWorld::rowOf(*m_hall, kRacer));
        QCOMPARE(racer->state, qint32(ApkState::Uninstalling));
        m_world->writeControl({});
    }

    void packagesQueuedBeforeTheMachineRunsInstallInOrder() {
        // A new start of the hall: the uninstall left over is done again, and packages added
        // before the machine is ready wait, in order, until it is.
        const int uninstalls = m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_UninstallApk")).size();
        startTheHallAgain();
        WAIT_VERIFY(m_hall->isStarted(), kLong);
        const int before = installCalls().size();
        const QStringList packages{kDragon, kFruit, kKingdom};
        for (const QString &package : packages) {
            QVERIFY(m_hall->addApkFromLocalFile(m_world->servedPackagePath(package), false, true));
            QCOMPARE(state(package), qint32(ApkState::InstallQueued));
        }
        m_hall->show();
        for (const QString &package : packages)
            waitUntilInstalled(package);
        QStringList expected;
        for (const QString &package : packages)
            expected << QFileInfo(m_world->servedPackagePath(package)).fileName();
        QCOMPARE(installCalls().mid(before), expected);
        // Each install was issued after the previous one completed.
        const QVector<QJsonObject> trace = m_world->trace();
        int running = 0;
        for (const QJsonObject &line : trace) {
            if (line["name"].toString() != QLatin1String("Morv_InstallApk"))
                continue;
            running += line["kind"].toString() == QLatin1String("call") ? 1 : -1;
            QVERIFY(running <= 1);
        }
        // The scripted failure's second run.
        WAIT_VERIFY(m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_UninstallApk")).size() ==
                        uninstalls + 1,
                    kLong);
        QCOMPARE(
            m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_UninstallApk")).constLast()["code"].toInt(),
            0);
    }

    void emulatorUpdateIsFetchedWhileTheOldOneRunsAndInstalledWhenTheUserSays() {
        // The service offers a newer emulator than the installed one.
        const QJsonObject manifest = readObject(m_world->servedDir() + QStringLiteral("/files/emulator.json"));
        const QString installed = manifest.value(QStringLiteral("version")).toString();
        const QString newer = QStringLiteral("2.10.4.1");
        QJsonObject offer{{QStringLiteral("success"), true},
                          {QStringLiteral("url"), QStringLiteral("http://{host}") + manifest["path"].toString()},
                          {QStringLiteral("md5"), manifest["md5"]},
                          {QStringLiteral("version"), newer},
                          {QStringLiteral("content"),
                           QJsonObject{{QStringLiteral("restore"), QJsonArray{QStringLiteral("修复黑屏")}},
                                       {QStringLiteral("added"), QJsonArray{QStringLiteral("新增分辨率")}}}}};
        const QString tablePath = m_world->servedDir() + QStringLiteral("/upgrade/answers.json");
        QJsonObject table = readObject(tablePath);
        table.insert(QStringLiteral("TOPXUA"), QJsonObject{{installed, offer}});
        QFile tableFile(tablePath);
        QVERIFY(tableFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        tableFile.write(QJsonDocument(table).toJson());
        tableFile.close();
        const QString oldInstaller = m_world->programDir() + QStringLiteral("/cache/MorvCore_") + installed;
        const QString newInstaller = m_world->programDir() + QStringLiteral("/cache/MorvCore_") + newer;
        QVERIFY(QFile::exists(oldInstaller));

        // Not cached yet: the old emulator starts while the new one downloads; once checked, the
        // update button waits for the user.
        const int emulatorInstalls =
            m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_InstallEmulator")).size();
        const int launches = m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_LaunchVm")).size();
        startTheHallAgain();
        m_hall->show();
        auto *updateButton = m_hall->findChild<QPushButton *>(QStringLiteral("updateEmuBtn"));
        WAIT_VERIFY(updateButton->isVisibleTo(m_hall.get()), kLong);
        QVERIFY(!QFile::exists(oldInstaller));
        QCOMPARE(md5Of(newInstaller), manifest.value(QStringLiteral("md5")).toString().toLatin1());
        QCOMPARE(m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_LaunchVm")).size(), launches + 1);
        QCOMPARE(m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_InstallEmulator")).size(),
                 emulatorInstalls);
        QVERIFY(m_hall->findChild<QWidget *>(QStringLiteral("emuWidget"))->isVisibleTo(m_hall.get()));
        QVERIFY(!m_hall->findChild<QWidget *>(QStringLiteral("progressBar"))->isVisibleTo(m_hall.get()));

        DialogResponder update(QStringLiteral("MorvUpdateEmuInfoDialog"), QStringLiteral("yesBtn"));
        QTest::mouseClick(updateButton, Qt::LeftButton);
        QCOMPARE(update.answered, QStringList{QStringLiteral("新版本:") + newer});
        WAIT_COMPARE(m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_InstallEmulator")).size(),
                     emulatorInstalls + 1, kLong);
        const QJsonObject install =
            m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_InstallEmulator")).constLast();
        QCOMPARE(install["args"].toArray().at(0).toString(), newInstaller);
        WAIT_COMPARE(m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_LaunchVm")).size(), launches + 2,
                     kLong);
        WAIT_VERIFY(!m_hall->findChild<QWidget *>(QStringLiteral("emuWidget"))->isVisibleTo(m_hall.get()), kLong);

        // Cached: the next start installs it at once, without a download.
        m_world->service().clearLog();
        startTheHallAgain();
        m_hall->show();
        WAIT_COMPARE(m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_InstallEmulator")).size(),
                     emulatorInstalls + 2, kLong);
        QVERIFY(m_world->service().requestsTo(manifest.value(QStringLiteral("path")).toString()).isEmpty());
        WAIT_COMPARE(m_world->trace(QStringLiteral("call"), QStringLiteral("Morv_LaunchVm")).size(), launches + 3,
                     kLong);
        WAIT_VERIFY(
            m_world->trace(QStringLiteral("event"), QStringLiteral("Morv_LaunchVm")).constLast()["code"].toInt() == 0,
            kLong);
    }

    // The emulator update taken in the seconds between the old machine's start and the hall taking
    // up its queues: nothing is sent to the machine being replaced, and a package added meanwhile
    // is installed on the updated machine, which is started once.
    void updateTakenBeforeTheQueuesAreTakenUpWaitsForTheUpdatedMachine() {
        const QString starfleet = QStringLiteral("com.kestrix.sample.starfleet");
        // Downloaded again, so that the update waits for the user. The old machine's start ends
        // after the download, and the install lasts past the take-up due from that start.
        QVERIFY(QFile::remove(m_world->programDir() + QStringLiteral("/cache/MorvCore_2.10.4.1")));
        m_world->writeControl("[Morv_LaunchVm]\ndelay=3000\n[Morv_InstallEmulator]\ndelay=5000\n");
        const int launches = m_world->traced("call", "Morv_LaunchVm");
        const int emulatorInstalls = m_world->traced("event", "Morv_InstallEmulator");
        const int traceStart = m_world->trace().size();
        startTheHallAgain();
        const int startsEnded = m_world->traced("event", "Morv_LaunchVm");
        m_hall->show();
        auto *updateButton = m_hall->findChild<QPushButton *>(QStringLiteral("updateEmuBtn"));
        WAIT_VERIFY(updateButton->isVisibleTo(m_hall.get()), kLong);
        QVERIFY(m_hall->addApkFromLocalFile(m_world->servedPackagePath(starfleet), false, true));

        // Taken as soon as the old machine is up.
        WAIT_VERIFY(m_world->traced("event", "Morv_LaunchVm") > startsEnded, kLong);
        DialogResponder update(QStringLiteral("MorvUpdateEmuInfoDialog"), QStringLiteral("yesBtn"));
        QTest::mouseClick(updateButton, Qt::LeftButton);
        QCOMPARE(update.answered, QStringList{QStringLiteral("新版本:2.10.4.1")});
        waitUntilInstalled(starfleet);
        // Nothing went to the machine from the update's start to the updated machine's start.
        bool replacing = false;
        for (const QJsonObject &line : m_world->trace().mid(traceStart)) {
            const QString name = line[QStringLiteral("name")].toString();
            if (line[QStringLiteral("kind")].toString() != QLatin1String("call"))
                continue;
            if (name == QLatin1String("Morv_InstallEmulator"))
                replacing = true;
            else if (name == QLatin1String("Morv_LaunchVm"))
                replacing = false;
            else if (name == QLatin1String("Morv_InstallApk") || name == QLatin1String("Morv_UninstallApk"))
                QVERIFY2(!replacing, qPrintable(name + QStringLiteral(" sent to the machine being replaced")));
        }
        QCOMPARE(m_world->traced("event", "Morv_InstallEmulator"), emulatorInstalls + 1);
        QCOMPARE(m_world->traced("call", "Morv_LaunchVm"), launches + 2);
        m_world->writeControl({});
    }

    // A hall quit right after its start: its machine is up, a package waits for the queues to be
    // taken up, and the user quits first. The machine is stopped and stays stopped, and the
    // package waits for the next start. Last: after a quit no dialog of this process shows.
    void quitBeforeTheQueuesAreTakenUpLeavesTheMachineStopped() {
        const int starts = m_world->traced("call", "Morv_LaunchVm");
        startTheHallAgain();
        m_hall->show();
        // Its machine up: every start so far has ended, its own included.
        WAIT_COMPARE(m_world->traced("call", "Morv_LaunchVm"), starts + 1, kLong);
        WAIT_VERIFY(m_world->machineStartsEnded(), kLong);
        QVERIFY(m_hall->addApkFromLocalFile(
            m_world->servedDir() + QStringLiteral("/apks/com.kestrix.sample.starfleet-3.apk"), false, true));
        const int shutdowns = m_world->traced("event", "Morv_ShutdownVm");
        m_hall->quitApplication();
        WAIT_VERIFY(m_world->traced("event", "Morv_ShutdownVm") > shutdowns, kLong);
        // Past the moment the queues would have been taken up, three seconds after the start.
        QTest::qWait(4000);
        QCOMPARE(m_world->traced("call", "Morv_LaunchVm"), starts + 1);
        QCOMPARE(win::findProcessByName(QStringLiteral("VemuroPlayer.exe"), false), qint64(0));
    }
};

QTEST_MAIN(tst_HallProgram)
#include "tst_HallProgram.moc"
