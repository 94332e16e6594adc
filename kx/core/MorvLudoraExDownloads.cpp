// The hall as the download manager's owner (finished, progressing and failed downloads, the
// package MD5 check) and as the receiver of the catalogue client's replies.
#include "MorvLudoraEx.h"

#include "Collector.h"
#include "DownloadManager.h"
#include "GameList.h"
#include "MorvApkInfo.h"
#include "MorvChannelMsg.h"
#include "MorvInstallDotNetDialog.h"
#include "MorvVarifyMD5.h"
#include "MorvaneApi.h"
#include "PackageFile.h"
#include "ui_MorvLudoraEx.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThreadPool>
#include <QUrl>
#include <QtDebug>
#include <string>
#include <vector>

namespace {
constexpr int kConnectionClosed = 2;
constexpr int kEngineCodeBase = 1000;
constexpr int kEngineNeverStarted = 1068;
} // namespace

void MorvLudoraEx::connectCatalogue() {
    MorvChannelMsg *catalogue = MorvChannelMsg::instance();
    connect(catalogue, &MorvChannelMsg::onGetChannelGameInfoDone, this, &MorvLudoraEx::onGetChannelGameInfoDone);
    connect(catalogue, &MorvChannelMsg::onGetPackageByIdsDone, this, &MorvLudoraEx::onGetPackageByIdsDone);
    connect(catalogue, &MorvChannelMsg::onGetGameInfoByPackageNameDone, this,
            &MorvLudoraEx::onGetGameInfoByPackageNameDone);
    connect(catalogue, &MorvChannelMsg::onGetEmuInfoDone, this, &MorvLudoraEx::onGetEmuInfoDone);
    connect(catalogue, &MorvChannelMsg::onGetLudoraInfoDone, this, &MorvLudoraEx::onGetLudoraInfoDone);
    connect(catalogue, &MorvChannelMsg::onGetDotNetDownloadUrlDone, this, &MorvLudoraEx::onGetDotNetDownloadUrlDone);
}

void MorvLudoraEx::hashFile(const QString &path, QObject *handle,
                            std::function<void(const QString &, QObject *)> done) {
    auto *worker = new MorvVarifyMD5(path, handle);
    // Emitted on a pool thread: the result arrives as a queued call.
    connect(
        worker, &MorvVarifyMD5::VarifyResult, this,
        [done = std::move(done)](const QString &md5, const QPointer<QObject> &result) { done(md5, result.data()); });
    QThreadPool::globalInstance()->start(worker, 0);
}

void MorvLudoraEx::taskFinished(int taskId) {
    if (taskId == emuTaskId) {
        emuTaskId = 0;
        verifyEmulatorInstaller();
        return;
    }
    if (taskId == dotNetTaskId) {
        dotNetTaskId = 0;
        verifyDotNetInstaller(false);
        return;
    }
    MorvApkInfo *game = gameOfTask(taskId);
    if (!game)
        return;
    taskGames.remove(taskId);
    if (game->dlidapk == taskId) {
        qDebug("[MORV] Apk Downloaded %d", taskId);
        game->dlidapk = 0;
        hashFile(game->localSource, game,
                 [this](const QString &md5, QObject *handle) { OnVarifyApkDone(md5, handle); });
        return;
    }
    game->dlidicon = 0;
    game->emitIconDownloadFinished();
}

void MorvLudoraEx::reservedTaskHook(int) {}

void MorvLudoraEx::forgetDownloadsOfGoneGames() {
    // What stays: the package file and the icon of each listed game, and the installer
    // downloads of the cache folder that run or have not finished. The hall names a game's
    // files after its package, so a task's game is looked up by key, not searched for.
    const QString cache = QDir::cleanPath(cacheDir());
    const QString apk = QStringLiteral(".apk");
    downloadManager->forgetTasks([&](int taskId, const QString &dir, const QString &fileName) {
        const QString target = QDir::cleanPath(dir + QLatin1Char('/') + fileName);
        if (QDir::cleanPath(dir) == cache)
            return taskId != emuTaskId && taskId != dotNetTaskId && QFileInfo::exists(target);
        for (const QString &package : {fileName, fileName.endsWith(apk) ? fileName.chopped(apk.size()) : QString()}) {
            for (const MorvApkInfo *game : gameList->recordsOfPackage(package)) {
                if ((!game->localSource.isEmpty() && QDir::cleanPath(game->localSource) == target) ||
                    QDir::cleanPath(gameList->iconPath(game)) == target)
                    return false;
            }
        }
        return true;
    });
}

void MorvLudoraEx::removeOrphanedDownloads() {
    // Only names the hall gives: <package>.apk in the download folder and <package> in the
    // icon folder, of a package no listed game has.
    const auto unlisted = [this](const QString &package) {
        return MorvApkInfo::isValidPackageName(package) && !findApkByPackage(package);
    };
    const QString apk = QStringLiteral(".apk");
    downloadManager->removeOrphanedData(downloadDir(), [&](const QString &fileName) {
        return fileName.endsWith(apk) && unlisted(fileName.chopped(apk.size()));
    });
    downloadManager->removeOrphanedData(m_programDir + QStringLiteral("/icon"), unlisted);
}

void MorvLudoraEx::OnVarifyApkDone(QString md5, void *handle) {
    // The game may have been uninstalled, or its download started again, while it was hashed;
    // a record that is gone comes back as a null handle.
    auto *game = static_cast<MorvApkInfo *>(handle);
    if (!game || !games.contains(game) || game->state != ApkState::Downloading || game->dlidapk != 0)
        return;
    if (game->md5.isEmpty() || game->md5.compare(md5, Qt::CaseInsensitive) != 0) {
        qDebug("[Morv] Md5 varify fail");
    } else if (holdsPackageOf(game) && addApkFromLocalFile(game->localSource, true, false)) {
        saveApkDbSoon();
        return;
    } else {
        // The file the catalogue named is no package of this game: it failed like a damaged one.
        qWarning().noquote() << "[Morv] downloaded file is no package of" << game->packagename;
    }
    QFile::remove(game->localSource);
    game->state = ApkState::DownloadFailed;
    game->emitApkDownloadFail();
    saveApkDbSoon();
}

bool MorvLudoraEx::holdsPackageOf(const MorvApkInfo *game) const {
    QString packageName;
    qint32 versionCode = 0;
    return PackageFile::identify(MorvaneApi::instance(), game->localSource, &packageName, &versionCode) &&
           packageName == game->packagename;
}

void MorvLudoraEx::taskProgress(int taskId, quint32 done, quint32 total) {
    if (taskId == emuTaskId) {
        const quint32 step = total / 100;
        emuProgress = step == 0 ? 0 : int(qMin<quint32>(done / step, 100));
        ui->lb_emuwait->setText(emuUpdatePending ? QStringLiteral("正在更新必要组件")
                                                 : QStringLiteral("正在下载必要组件"));
        ui->progressBar->setValue(emuProgress);
    } else if (taskId == dotNetTaskId && dotNetDialog) {
        dotNetDialog->showDownloadProgress(done, total);
    }
    if (MorvApkInfo *game = gameOfTask(taskId); game && game->dlidapk == taskId)
        game->emitUpdateDownloadProgress(done, total);
}

bool MorvLudoraEx::taskError(int taskId, const QString &message, int code) {
    qDebug().noquote() << message;
    if (code == kConnectionClosed) {
        // After this report: the row shows the failure while the message is open.
        QMetaObject::invokeMethod(
            this, [this] { showMessage(QStringLiteral("网络连接关闭"), true); }, Qt::QueuedConnection);
    }
    const int shownCode = code >= kEngineCodeBase ? code - kEngineCodeBase : code;
    if (code == kEngineNeverStarted) {
        qDebug("[Morv] Switch to http download");
        downloadManager->stop(taskId, true, true);
        if (taskId == emuTaskId) {
            emuTaskId =
                downloadManager->start(QUrl(emuUrl), QStringLiteral("MorvCore_") + emuVersion, cacheDir(), false);
            return false;
        }
        if (MorvApkInfo *game = gameOfTask(taskId); game && game->dlidapk == taskId) {
            const QString fileName = game->packagename + QStringLiteral(".apk");
            game->localSource = downloadDir() + QLatin1Char('/') + fileName;
            game->dlidapk = downloadManager->start(QUrl(game->serverSource), fileName, QString(), false);
            noteTasksOf(game);
            game->emitUpdateDownloadProgress(0, 100);
            return false;
        }
    }
    if (taskId == emuTaskId) {
        qDebug().noquote() << QStringLiteral("下载异常，错误码:%1").arg(shownCode);
        showEmuDownloadFailed();
        return false;
    }
    if (taskId == dotNetTaskId) {
        // The repair can be asked for again.
        dotNetTaskId = 0;
        if (dotNetDialog)
            dotNetDialog->showRepair();
        return false;
    }
    MorvApkInfo *game = gameOfTask(taskId);
    if (!game)
        return false;
    taskGames.remove(taskId);
    if (game->dlidicon == taskId) {
        game->dlidicon = 0; // the row keeps its placeholder icon
        return false;
    }
    game->state = ApkState::DownloadFailed;
    game->emitApkDownloadFail();
    game->dlidapk = 0;
    saveApkDbSoon();
    return false;
}

QString MorvLudoraEx::downloadDir() {
    return qAsConst(*this).downloadDir();
}

QString MorvLudoraEx::dataDir() {
    return qAsConst(*this).dataDir();
}

void MorvLudoraEx::requestPackageUpdates() {
    QVector<int> ids;
    for (const MorvApkInfo *game : qAsConst(games)) {
        if (game->serverid != 0 && game->state != ApkState::Uninstalling)
            ids << game->serverid;
    }
    MorvChannelMsg::instance()->getPackageByIds(ids);
}

void MorvLudoraEx::onGetPackageByIdsDone(QVector<MorvApkInfo *> infos, bool success, QString errmsg) {
    Q_UNUSED(errmsg)
    // The games by server id, as findApkByServerId finds them, in one pass for the whole reply.
    QHash<int, MorvApkInfo *> byServerId;
    if (success && !infos.isEmpty()) {
        byServerId.reserve(games.size());
        for (MorvApkInfo *game : qAsConst(games)) {
            if (!game->isUninstalling() && !byServerId.contains(game->serverid))
                byServerId.insert(game->serverid, game);
        }
    }
    bool changed = false;
    for (const MorvApkInfo *reply : qAsConst(infos)) {
        if (!success)
            break;
        MorvApkInfo *game = byServerId.value(reply->serverid);
        if (!game || game->versioncode >= reply->versioncode)
            continue;
        changed = true;
        if (game->dlidapk != 0) {
            downloadManager->stop(game->dlidapk, true, true);
            game->dlidapk = 0;
        }
        game->state = ApkState::UpdateAvailable;
        game->version = reply->version;
        game->versioncode = reply->versioncode;
        game->md5 = reply->md5;
        game->serverSource = reply->serverSource;
        game->icon = reply->icon;
    }
    // The list file says what the rows show.
    if (changed)
        saveApkDbSoon();
    redriveGames();
}

void MorvLudoraEx::processQueuedChannels() {
    std::vector<std::string> ids;
    takeChannelList(ids);
    for (const std::string &id : ids)
        MorvChannelMsg::instance()->getChannelGameInfo(QString::fromLocal8Bit(id.c_str()));
}

void MorvLudoraEx::onGetChannelGameInfoDone(MorvApkInfo *info, bool success, QString errmsg) {
    Q_UNUSED(errmsg)
    if (!success || !info) {
        delete info;
        return;
    }
    qDebug("[Morv] DownLoadChannelGameEvent:%d  %s", info->serverid, qPrintable(info->channelKey));
    reportGameDownloadPassive(info->serverid, info->channelKey.toLocal8Bit().constData());
    openStorePick(info);
}

void MorvLudoraEx::onGetGameInfoByPackageNameDone(MorvApkInfo *info, bool success, QString errmsg) {
    Q_UNUSED(errmsg)
    if (success && info) {
        if (MorvApkInfo *game = findApkByPackage(info->packagename))
            game->serverid = info->serverid;
    }
    delete info;
}

void MorvLudoraEx::onGetLudoraInfoDone(QString link, QString group) {
    groupLink = link;
    groupNumber = group;
    ui->feedbackBtn->show();
}

void MorvLudoraEx::feedbackBtnPressed() {
    // The link comes from the service: only web pages go to the system's handler.
    const QUrl url(groupLink);
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(url);
    else
        qWarning().noquote() << "[Morv] feedback link refused:" << groupLink;
}
