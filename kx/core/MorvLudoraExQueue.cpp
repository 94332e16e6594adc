// The hall's game queue: installs and uninstalls one at a time once the virtual machine is
// ready, launches, the emulator's completions of them, and what the store or the channel
// service hands over.
#include "MorvLudoraEx.h"

#include "Collector.h"
#include "DownloadManager.h"
#include "GameList.h"
#include "GamePlayer.h"
#include "MorvApkInfo.h"
#include "MorvWaitDialog.h"
#include "MorvaneApi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

namespace {
// Retries the emulator calls worth retrying, per game and run.
constexpr qint32 kInstallRetries = 2;
// The emulator's answer to a call that needs its virtual machine when none runs.
constexpr int kVmNotRunning = -4;
} // namespace

MorvApkInfo *MorvLudoraEx::listedGame(void *data) const {
    // An emulator event's context names a record only while it is still in the list.
    if (!data)
        return nullptr;
    for (MorvApkInfo *game : games) {
        if (game->eventContext() == data)
            return game;
    }
    return nullptr;
}

void MorvLudoraEx::doInstall(MorvApkInfo *game) {
    drivenGames.insert(game);
    const MorvaneApi &api = MorvaneApi::instance();
    if (vmReady && !busy && api.Morv_InstallApk) {
        busy = true;
        qDebug("[MORv] Do Install");
        api.Morv_InstallApk(game->localSource.toLocal8Bit().constData(), game->eventContext());
        game->state = ApkState::Installing;
        game->emitVmLaunched();
        return;
    }
    if (vmReady && busy)
        qDebug("[MORv] Install Queued");
    game->state = ApkState::InstallQueued;
    game->emitDownloadFinished();
    if (!installQueue.contains(game))
        installQueue.append(game);
}

void MorvLudoraEx::doUninstall(MorvApkInfo *game) {
    drivenGames.insert(game);
    game->state = ApkState::Uninstalling;
    const MorvaneApi &api = MorvaneApi::instance();
    if (vmReady && !busy && api.Morv_UninstallApk) {
        if (dropStaleUninstall(game))
            return;
        busy = true;
        qDebug("[MORv] Do Uninstall");
        api.Morv_UninstallApk(game->packagename.toLocal8Bit().constData(), game->eventContext());
        return;
    }
    if (vmReady && busy)
        qDebug("[MORv] Uninstall Queued");
    if (!uninstallQueue.contains(game))
        uninstallQueue.append(game);
}

void MorvLudoraEx::driveQueues(bool installThenUninstall) {
    if (!installQueue.isEmpty()) {
        MorvApkInfo *game = installQueue.takeFirst();
        if (game->state != ApkState::Uninstalling) {
            doInstall(game);
            if (!installThenUninstall)
                return;
        }
    }
    while (!uninstallQueue.isEmpty()) {
        MorvApkInfo *game = uninstallQueue.takeFirst();
        if (!dropStaleUninstall(game)) {
            doUninstall(game);
            return;
        }
    }
}

bool MorvLudoraEx::dropStaleUninstall(MorvApkInfo *game) {
    // The game was added again since: the emulator's copy belongs to the new record now.
    if (!findApkByPackage(game->packagename))
        return false;
    qDebug("[Morv] Uninstall dropped: %s is listed again", qPrintable(game->packagename));
    finishRemoval(game);
    return true;
}

void MorvLudoraEx::launchApk(MorvApkInfo *game) {
    if (game->state != ApkState::Installed)
        return;
    if (launching) {
        qDebug("[Morv]Launch Apk: No! apk is launching");
        return;
    }
    const MorvaneApi &api = MorvaneApi::instance();
    if (!api.Morv_LaunchApp)
        return;
    const QByteArray target = (game->packagename + QLatin1Char('/') + game->activity).toLatin1();
    drivenGames.insert(game);
    game->emitApkLaunch();
    game->state = ApkState::Running;
    qDebug("[Morv] Launch Apk:%s", qPrintable(game->packagename));
    api.Morv_LaunchApp(target.constData(), game->eventContext());
    launching = true;
    if (!vmReady)
        showWaitDialog();
}

void MorvLudoraEx::showWaitDialog() {
    if (waitDialog) {
        waitDialog->raise();
        waitDialog->show();
        return;
    }
    auto *dialog = new MorvWaitDialog(nullptr, QString());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    waitDialog = dialog;
    dialog->raise();
    dialog->exec();
    waitDialog = nullptr;
}

void MorvLudoraEx::OnLaunchVmDone(int code) {
    qDebug("[pellam]: OnLaunchVmDone result = %d", code);
    if (code == 0 || code == -2) {
        qDebug("Vm OK");
        vmReadyTimer.start(3000, this);
        return;
    }
    vmRestarted = false;
    if (MorvApkInfo *game = launchAfterVmStart.data()) {
        // The game's start ends with the machine's.
        launchAfterVmStart = nullptr;
        if (games.contains(game))
            game->emitApkInstallFinished();
    }
    if (!emuInstalling)
        showMessage(QStringLiteral("运行环境错误，请尝试重启大厅"), true);
}

void MorvLudoraEx::OnInstallApkDone(int code, void *data) {
    qDebug("[Morv]: OnInstallApkDone result = %d", code);
    MorvApkInfo *game = listedGame(data);
    // A machine gone since it was started: started again, it takes the install first.
    const bool wentAgain = code == kVmNotRunning && vmRestarted;
    if (code == kVmNotRunning && game && restartVm(game)) {
        busy = false;
        doInstall(game);
        installQueue.move(installQueue.indexOf(game), 0);
        saveApkDbSoon();
        return;
    }
    if (code != 0 && game) {
        char description[256] = {};
        const MorvaneApi &api = MorvaneApi::instance();
        const int retry =
            api.Morv_GetApkInstallDescription ? api.Morv_GetApkInstallDescription(code, description, 256) : 0;
        // Retrying at once on a machine that went again after its new start would only start it again.
        if (retry == 1 && !wentAgain && game->installRetryCount < kInstallRetries) {
            qDebug("[Morv]: Install Fail, retry");
            ++game->installRetryCount;
            busy = false;
            doInstall(game);
            saveApkDbSoon();
            return;
        }
        showMessage(MorvaneApi::bufferText(description), true);
        if (!quitting) {
            game->state = ApkState::InstallFailed;
            game->emitApkInstallFail();
        }
    } else if (game) {
        vmRestarted = false;
        reportGameSetup(game->serverid);
        game->state = ApkState::Installed;
        game->emitApkInstallFinished();
    }
    busy = false;
    saveApkDbSoon();
    driveQueues(false);
}

void MorvLudoraEx::OnUninstallApkDone(int code, void *data) {
    qDebug("[pellam]: OnUninstallApkDone result = %d", code);
    MorvApkInfo *game = listedGame(data);
    busy = false;
    if (code == kVmNotRunning && game && restartVm(game)) {
        doUninstall(game);
        uninstallQueue.move(uninstallQueue.indexOf(game), 0);
        return;
    }
    if (code == 0)
        vmRestarted = false;
    // A failed uninstall of a game the emulator does not have (its download failed, say) is
    // done all the same; otherwise the next start tries again.
    if (game && code != 0) {
        const MorvaneApi &api = MorvaneApi::instance();
        if (!api.Morv_IsAppInstalled || api.Morv_IsAppInstalled(game->packagename.toUtf8().constData(), 0) == 0)
            game = nullptr;
    }
    if (game)
        finishRemoval(game);
    driveQueues(false);
}

void MorvLudoraEx::finishRemoval(MorvApkInfo *game) {
    game->emitApkUninstallFinished();
    // No queue may keep a record that is gone.
    installQueue.removeAll(game);
    uninstallQueue.removeAll(game);
    removeApkInfo(game);
    // At many thousand games a whole write is a long stop: the removal takes the batched save.
    saveApkDbSoon();
    forgetDownloadsOfGoneGames();
}

void MorvLudoraEx::closeRunningGames(const MorvApkInfo *except) {
    for (MorvApkInfo *game : qAsConst(games)) {
        if (game == except || game->state != ApkState::Running)
            continue;
        reportGameClose(game->serverid);
        game->emitApkInstallFinished();
        game->state = ApkState::Installed;
    }
}

void MorvLudoraEx::OnLaunchAppDone(int code, void *data, const QString &launchedPackage) {
    if (waitDialog) {
        waitDialog->close();
        waitDialog = nullptr;
    }
    qDebug("[Morv]: OnLaunchAppDone result = %d", code);
    launching = false;
    if (code != 0) {
        if (MorvApkInfo *game = listedGame(data)) {
            const MorvaneApi &api = MorvaneApi::instance();
            if (api.Morv_IsAppInstalled && api.Morv_IsAppInstalled(game->packagename.toUtf8().constData(), 0) != 0) {
                qDebug("[Morv]Launch Apk: No! apk is not installed, now reinstall");
                if (QFile::exists(game->localSource))
                    doInstall(game);
                else
                    startGameDownload(game);
                saveApkDbSoon();
                return;
            }
            if (code == kVmNotRunning && restartVmForLaunch(game))
                return;
            game->state = ApkState::Installed;
            game->emitApkInstallFinished();
        } else if (!data) {
            closeRunningGames(nullptr);
        }
        showMessage(QStringLiteral("游戏 启动失败"), true);
        return;
    }
    vmRestarted = false;
    MorvApkInfo *game = findApkByPackage(launchedPackage);
    if (!game)
        return;
    closeRunningGames(game);
    game->state = ApkState::Running;
    game->emitApkLaunchFinished();
    reportGameOpen(game->serverid);
    if (settings.hideWhenGameStartUp) {
        minApplication();
        trayIcon->showMessage(QStringLiteral("Kestrix助手"), QStringLiteral("《%1》已经启动").arg(game->name),
                              QSystemTrayIcon::Information, 10000);
    }
    openPlayer(game->name);
}

bool MorvLudoraEx::restartVm(const MorvApkInfo *game) {
    // The machine was stopped from outside (the edition's own quit, a front end that ended): it is
    // started again as at start-up. Once: a machine that goes again before any operation succeeds
    // is a failure, and the operation after that may start it again.
    if (vmRestarted && !vmReady)
        return true; // a start under way serves this operation too
    if (vmRestarted) {
        vmRestarted = false;
        return false;
    }
    // On the way out the hall has stopped it itself: it stays stopped, and the operation waits
    // for the next start.
    if (quitting || emuInstalling || !MorvaneApi::instance().emulatorInstalled())
        return false;
    qDebug("[Morv] the virtual machine is gone: starting it again for %s", qPrintable(game->packagename));
    vmRestarted = true;
    vmReady = false;
    launchVm();
    return true;
}

bool MorvLudoraEx::restartVmForLaunch(MorvApkInfo *game) {
    if (!restartVm(game))
        return false;
    game->state = ApkState::Installed; // launched again once the machine is ready
    launchAfterVmStart = game;
    return true;
}

void MorvLudoraEx::launchWaitingGame() {
    MorvApkInfo *game = launchAfterVmStart.data();
    launchAfterVmStart = nullptr;
    if (game && games.contains(game) && game->state == ApkState::Installed)
        launchApk(game);
}

void MorvLudoraEx::openPlayer(const QString &name) {
    if (player) {
        player->restart(name);
        return;
    }
    player = new GamePlayer(nullptr, name);
    // However the emulator answers the stop, a closed player brings the hall back.
    player->installEventFilter(this);
    connect(player, &GamePlayer::emulatorStopped, this,
            [this] { showMessage(QStringLiteral("模拟器已退出，游戏已关闭"), false); });
    player->show();
}

void MorvLudoraEx::OnStopApp() {
    qDebug("[Morv]: OnStopApp");
    if (player)
        player->hide();
    closeRunningGames(nullptr);
    showAndRaise();
}

void MorvLudoraEx::updateGame(MorvApkInfo *game) {
    const QFileInfo package(game->localSource);
    if (package.exists() && package.absolutePath() == downloadDir())
        QFile::remove(game->localSource);
    game->localSource.clear();
    removeApkIcon(game);
    resumeDownload(game);
}

void MorvLudoraEx::resumeDownload(MorvApkInfo *game) {
    if (game->state == ApkState::DownloadPaused || game->state == ApkState::DownloadFailed ||
        game->state == ApkState::UpdateAvailable)
        startGameDownload(game);
}

void MorvLudoraEx::openStorePick(MorvApkInfo *pick) {
    MorvApkInfo *game = findApkByPackage(pick->packagename);
    if (!game) {
        // The new game's record is on its way to the disk before its download's first byte: a
        // run killed in between finds the game again, never a download of a game it lost.
        pick->state = ApkState::Downloading;
        drivenGames.insert(pick);
        addApkInfo(pick);
        gameList->saveApkDbThen([this, pick = QPointer<MorvApkInfo>(pick)] {
            if (quitting || !pick || pick->state != ApkState::Downloading || pick->dlidapk != 0 || pick->dlidicon != 0)
                return;
            startGameDownload(pick);
            saveApkDbSoon();
        });
        return;
    }
    game->serverSource = pick->serverSource;
    game->icon = pick->icon;
    switch (game->state) {
    case ApkState::Installed:
        if (emuInstalling)
            showMessage(QStringLiteral("正在初始化环境，请稍后再试。"), true);
        else
            launchApk(game);
        break;
    case ApkState::UpdateAvailable:
        updateGame(game);
        break;
    case ApkState::DownloadFailed:
        game->md5 = pick->md5;
        game->serverSource = pick->serverSource;
        game->serverid = pick->serverid;
        // The version that now downloads: a newer-versions reply leaves it alone unless it
        // offers a later one.
        if (pick->versioncode != 0) {
            game->versioncode = pick->versioncode;
            game->version = pick->version;
        }
        startGameDownload(game);
        saveApkDbSoon();
        break;
    default:
        break;
    }
    delete pick;
}

bool MorvLudoraEx::isBusyThisRun(const MorvApkInfo *game) const {
    if (!drivenGames.contains(game))
        return false;
    switch (game->state) {
    case ApkState::Running:
    case ApkState::Installing:
    case ApkState::InstallQueued:
    case ApkState::Uninstalling:
    case ApkState::UninstallQueued:
    case ApkState::Downloading:
        return true;
    default:
        return false;
    }
}

void MorvLudoraEx::redriveGames() {
    // The games of this moment: records may come and go between two turns (a reused package
    // file adds one on the way).
    auto snapshot = std::make_shared<QVector<QPointer<MorvApkInfo>>>();
    snapshot->reserve(games.size());
    for (MorvApkInfo *game : qAsConst(games))
        snapshot->append(game);
    const int count = snapshot->size();
    const auto redrive = [this, snapshot](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            if (MorvApkInfo *game = snapshot->at(i))
                redriveGame(game);
        }
    };
    startupPass.start(
        count,
        [this, snapshot, count](int begin, int end) {
            // From the top: the last game first, as one addListItem per game places them.
            QList<MorvApkInfo *> topFirst;
            for (int i = begin; i < end; ++i) {
                if (MorvApkInfo *game = snapshot->at(count - 1 - i))
                    topFirst << game;
            }
            appendListItems(topFirst);
        },
        [this, count, redrive] { startupPass.start(count, redrive, [this] { processQueuedChannels(); }); });
}

void MorvLudoraEx::redriveGame(MorvApkInfo *game) {
    if (isBusyThisRun(game))
        return;
    switch (game->state) {
    case ApkState::Installed:
    case ApkState::Running:
        game->state = ApkState::Installed;
        game->emitApkInstallFinished();
        if (emuInstalling)
            game->emitVmInstalling();
        break;
    case ApkState::UpdateAvailable:
        game->emitApkNeedUpdate();
        break;
    case ApkState::Installing:
    case ApkState::InstallQueued:
        doInstall(game);
        break;
    case ApkState::UninstallQueued:
    case ApkState::Uninstalling:
        doUninstall(game);
        break;
    case ApkState::Downloading:
    case ApkState::DownloadPaused:
    case ApkState::DownloadFailed:
        game->state = ApkState::DownloadPaused;
        resumeDownload(game);
        game->emitUpdateDownloadProgress(0, 100);
        break;
    case ApkState::InstallFailed:
        game->emitApkInstallFail();
        break;
    default:
        game->emitApkInstallFinished();
        break;
    }
}

void MorvLudoraEx::holdGamesForEmulatorInstall() {
    for (MorvApkInfo *game : qAsConst(games)) {
        if (game->state == ApkState::Installed || game->state == ApkState::Running) {
            game->state = ApkState::Installed;
            game->emitApkInstallFinished();
            game->emitVmInstalling();
        } else if (game->state == ApkState::Installing) {
            game->emitDownloadFinished();
            game->state = ApkState::InstallQueued;
            if (!installQueue.contains(game))
                installQueue.append(game);
        }
    }
}
