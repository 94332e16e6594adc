// The hall's side of the emulator's own install and update: the environment check after the
// first show, the .NET runtime, the emulator version request, the installer's download, MD5
// check and install, the user's update, and the status box in the left panel.
#include "MorvLudoraEx.h"

#include "DownloadManager.h"
#include "GameListRows.h"
#include "GamePlayer.h"
#include "MorvApkInfo.h"
#include "MorvChannelMsg.h"
#include "MorvFormDialogs.h"
#include "MorvInstallDotNetDialog.h"
#include "MorvaneApi.h"
#include "ui_MorvLudoraEx.h"

#include <win/Processes.h>
#include <win/Shell.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtDebug>
#include <algorithm>

namespace {
const char *const kFailedStyle = "background: transparent; color:#FF0000; font - family:'Microsoft YaHei'";
const char *const kDotNetInstaller = "DotNet.exe";
const char *const kDotNetSetup = "setup.exe";
} // namespace

QString MorvLudoraEx::cacheDir() const {
    return m_programDir + QStringLiteral("/cache");
}

QString MorvLudoraEx::dotNetInstallerPath() const {
    return cacheDir() + QLatin1Char('/') + QLatin1String(kDotNetInstaller);
}

QString MorvLudoraEx::emulatorInstallerPath(const QString &version) const {
    return cacheDir() + QStringLiteral("/MorvCore_") + (version.isEmpty() ? emuVersion : version);
}

void MorvLudoraEx::checkEnv() {
    const MorvaneApi &api = MorvaneApi::instance();
    if (!api.Morv_NetFxInstalled) {
        // Without the emulator library there is no environment to repair.
        qWarning("[Morv] emulator library missing: environment not checked");
        return;
    }
    if (api.netFxInstalled())
        api.shutdownVm();
    else
        showDotNetDialog();
}

void MorvLudoraEx::showDotNetDialog() {
    qDebug("[Morv]:Dotnet not installed now install");
    auto *dialog = new MorvInstallDotNetDialog(nullptr, [this] { installDotNet(); });
    dotNetDialog = dialog;
    dialog->exec();
    delete dialog;
    dotNetDialog = nullptr;
    // A quit ends the dialog's run too; the emulator is not started again then.
    if (!quitting)
        MorvaneApi::instance().shutdownVm();
}

bool MorvLudoraEx::isProcessRunning(const QString &name) const {
    const QVector<win::ProcessEntry> processes = win::listProcesses();
    return std::any_of(processes.cbegin(), processes.cend(),
                       [&name](const win::ProcessEntry &process) { return process.exeName.contains(name); });
}

bool MorvLudoraEx::dotNetInstallerRunning() const {
    return isProcessRunning(QLatin1String(kDotNetInstaller)) || isProcessRunning(QLatin1String(kDotNetSetup));
}

void MorvLudoraEx::installDotNet() {
    if (dotNetInstallerRunning()) {
        // Someone else's installer: the same watch as for ours tells when it has ended.
        if (dotNetDialog)
            dotNetDialog->showInstallPrompt();
        startDotNetWatch();
        return;
    }
    // A new attempt: the watch of an earlier installer would offer the button again mid-download.
    dotNetProbeTimer.stop();
    // Also for a cached installer: it runs only once it matches the service's MD5.
    MorvChannelMsg::instance()->getDotNetDownloadUrl();
}

void MorvLudoraEx::onGetDotNetDownloadUrlDone(QString url, QString md5) {
    dotNetUrl = url;
    dotNetMd5 = md5;
    if (url.isEmpty()) {
        showMessage(QStringLiteral("网络连接失败"), true);
        if (dotNetDialog)
            dotNetDialog->showRepair();
        return;
    }
    if (QFile::exists(dotNetInstallerPath())) {
        verifyDotNetInstaller(true);
        return;
    }
    startDotNetDownload();
}

void MorvLudoraEx::startDotNetDownload() {
    dotNetTaskId =
        downloadManager->start(QUrl(dotNetUrl), QLatin1String(kDotNetInstaller), cacheDir(), settings.useXunlei);
}

void MorvLudoraEx::verifyDotNetInstaller(bool cached) {
    // A program runs only when it is the one the service named.
    hashFile(dotNetInstallerPath(), nullptr, [this, cached](const QString &md5, QObject *) {
        if (!md5Matches(dotNetMd5, md5)) {
            qDebug("[Morv] Md5 varify fail");
            QFile::remove(dotNetInstallerPath());
            if (cached)
                startDotNetDownload();
            else if (dotNetDialog)
                dotNetDialog->showRepair();
            return;
        }
        runDotNetInstaller();
    });
}

bool MorvLudoraEx::md5Matches(const QString &expected, const QString &md5) {
    // The service may name none; then any file will do.
    return expected.isEmpty() || expected.compare(md5, Qt::CaseInsensitive) == 0;
}

void MorvLudoraEx::runDotNetInstaller() {
    if (dotNetDialog)
        dotNetDialog->showInstallPrompt();
    if (!dotNetInstallerRunning()) {
        QFile installer(dotNetInstallerPath());
        installer.setPermissions(installer.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        if (!win::openDocument(installer.fileName()))
            qWarning().noquote() << "[Morv] cannot start" << installer.fileName();
        startDotNetWatch();
    }
    requestEmuInfo();
}

void MorvLudoraEx::startDotNetWatch() {
    dotNetInstallerClosed = false;
    dotNetProbeTimer.start(1000, this);
}

void MorvLudoraEx::probeDotNet() {
    if (dotNetInstallerRunning()) {
        dotNetInstallerClosed = false;
        return;
    }
    if (MorvaneApi::instance().netFxInstalled()) {
        qDebug("[Morv]:Dotnet install Ok");
        dotNetProbeTimer.stop();
        if (dotNetDialog)
            dotNetDialog->showInstallDone();
        return;
    }
    // The watch goes on: a runtime that comes later (installed by hand, or by another try)
    // still turns the dialog to done. Said once per installer that ended.
    if (dotNetInstallerClosed)
        return;
    dotNetInstallerClosed = true;
    qDebug("[Morv]:Dotnet installer Closed");
    if (dotNetDialog)
        dotNetDialog->showRepair();
}

void MorvLudoraEx::onShutdownVmDone(int code) {
    qDebug("[Morv]: shutdown vm code:%d", code);
    if (quitting) {
        // Only rows with their items show anything of it; the hall goes right after.
        for (MorvApkInfo *game : qAsConst(games)) {
            if (listRows->itemOf(game))
                game->emitVmShutdown();
        }
        if (shutdownWait)
            shutdownWait->stop();
        QCoreApplication::quit();
        return;
    }
    if (!emuUpdatePending) {
        // A second look at the environment (the .NET dialog's end) while the first one's install
        // runs: that install ends in the machine's start. Asked now, the offer would be for the
        // version read before the install has ended, and the answer would update what it installs.
        if (!emuInstalling)
            requestEmuInfo();
        return;
    }
    emuUpdatePending = false;
    installEmulator();
}

void MorvLudoraEx::requestEmuInfo() {
    const MorvaneApi &api = MorvaneApi::instance();
    if (api.emulatorInstalled() && api.Morv_GetEmuVersion) {
        char version[64] = {};
        api.Morv_GetEmuVersion(version, sizeof version);
        emuVersion = MorvaneApi::bufferText(version);
    } else {
        emuVersion = QStringLiteral("0.0.0.0");
    }
    showEmuPanel(false);
    MorvChannelMsg::instance()->getEmuInfo(emuVersion);
}

void MorvLudoraEx::launchVm() {
    emuStarted = true;
    if (MorvaneApi::instance().Morv_LaunchVm)
        MorvaneApi::instance().Morv_LaunchVm();
}

void MorvLudoraEx::startEmulatorDownload() {
    emuTaskId =
        downloadManager->start(QUrl(emuUrl), QStringLiteral("MorvCore_") + emuVersion, cacheDir(), settings.useXunlei);
}

void MorvLudoraEx::onGetEmuInfoDone(QString url, QString md5, QString version, QString restore, QString added) {
    emuUrl = url;
    emuMd5 = md5;
    emuRestoreText = restore;
    emuAddedText = added;
    const QString oldVersion = emuVersion;
    qDebug().noquote() << "[Morv]:Emu Url" << url;
    if (url.isEmpty()) {
        qDebug("[Morv]: Check Vm update : No");
        qDebug("[Morv]: Now Launch Vm");
        launchVm();
        return;
    }
    qDebug("[Morv]: Check Vm update : Yes");
    const bool update = MorvaneApi::instance().emulatorInstalled();
    if (update) {
        emuUpdatePending = true;
        QFile::remove(emulatorInstallerPath(oldVersion));
    }
    emuVersion = version;
    showEmuPanel(true);
    if (!QFile::exists(emulatorInstallerPath(version))) {
        fetchEmulator(update);
        return;
    }
    // A cached installer is used only when it is the offered one; a damaged one is fetched again.
    hashFile(emulatorInstallerPath(version), nullptr, [this, version, update](const QString &md5, QObject *) {
        if (version != emuVersion)
            return; // a newer answer took over meanwhile
        if (md5Matches(emuMd5, md5)) {
            installEmulator();
            return;
        }
        qDebug("[Morv] Md5 varify fail: cached %s", qPrintable(emulatorInstallerPath(version)));
        QFile::remove(emulatorInstallerPath(version));
        fetchEmulator(update);
    });
}

void MorvLudoraEx::fetchEmulator(bool update) {
    if (update) {
        // The old emulator runs meanwhile; the user decides when to update.
        qDebug("[Morv]: Download Updator Silently & Launch old VM");
        launchVm();
        startEmulatorDownload();
        return;
    }
    qDebug("[Morv]: Download Vm Start");
    if (emuTaskId == 0)
        startEmulatorDownload();
}

void MorvLudoraEx::verifyEmulatorInstaller() {
    qDebug("[MORV] Vm Downloaded");
    hashFile(emulatorInstallerPath(emuVersion), nullptr,
             [this](const QString &md5, QObject *) { OnVarifyEmuDone(md5); });
}

void MorvLudoraEx::OnVarifyEmuDone(QString md5) {
    if (!md5Matches(emuMd5, md5)) {
        qDebug("[Morv] Md5 varify fail");
        QFile::remove(emulatorInstallerPath(emuVersion));
        showEmuDownloadFailed();
        return;
    }
    if (vmReady || emuStarted) {
        ui->updateEmuBtn->show();
        ui->progressBar->hide();
        return;
    }
    installEmulator();
}

void MorvLudoraEx::installEmulator() {
    // A second look at the environment (the .NET dialog's end) can come while the first one's
    // install runs: that install ends in the machine's start.
    if (emuInstalling)
        return;
    const MorvaneApi &api = MorvaneApi::instance();
    if (!api.netFxInstalled()) {
        ui->lb_emuwait->setText(QStringLiteral("等待.Net安装完成"));
        return;
    }
    if (!api.Morv_InstallEmulator) {
        // No completion could ever come: nothing may wait for one (a quit would wait for ever).
        qWarning("[Morv] the emulator library cannot install the emulator");
        showEmuStatusFailure(QStringLiteral("安装失败"));
        return;
    }
    emuProgress = 0;
    progressTimer.start(1000, this);
    ui->lb_emuwait->setText(QStringLiteral("正在安装必要组件"));
    qDebug("[Morv]Vm Install Start");
    emuInstalling = true;
    // The queues wait for the installed machine's own start: a take-up still due from the old
    // one's (an update taken in the seconds after it) would send them to the machine being
    // replaced.
    vmReadyTimer.stop();
    holdGamesForEmulatorInstall();
    api.Morv_InstallEmulator(emulatorInstallerPath(emuVersion).toLocal8Bit().constData(), 0);
}

void MorvLudoraEx::onInstallVmDone(int code) {
    // Only the completion of an install this hall started means anything.
    if (!emuInstalling) {
        qWarning("[Morv] emulator install report without an install: %d", code);
        return;
    }
    emuInstalling = false;
    showEmuPanel(false);
    if (code != 0) {
        qDebug("on install vm error : %d", code);
        for (MorvApkInfo *game : qAsConst(games)) {
            if (game->state == ApkState::Installing) {
                game->state = ApkState::InstallFailed;
                game->emitApkInstallFail();
            }
        }
        showEmuStatusFailure(QStringLiteral("安装失败"));
        progressTimer.stop();
        showMessage(QStringLiteral("运行环境错误，请尝试重启大厅"), true);
        vmInstallState = -1;
    } else {
        qDebug("[Morv]on install vm done:%d", code);
        for (MorvApkInfo *game : qAsConst(games))
            game->emitVmInstallFinished();
        qDebug("[Morv]Launch Vm:%d", code);
        vmInstallState = 1;
        launchVm();
    }
    saveVmInstallState();
}

void MorvLudoraEx::showEmuStatusFailure(const QString &text) {
    ui->lb_emuwait->setStyleSheet(QLatin1String(kFailedStyle));
    ui->lb_emuwait->setText(text);
}

void MorvLudoraEx::showEmuDownloadFailed() {
    showEmuStatusFailure(QStringLiteral("下载失败"));
}

void MorvLudoraEx::showEmuPanel(bool show) {
    ui->emuWidget->setVisible(show);
    adjustGameListLayout();
}

void MorvLudoraEx::updateEmulator() {
    if (showEmuUpdateInfo(emuVersion, emuRestoreText, emuAddedText) == 0)
        return;
    if (!vmReady) {
        installEmulator();
        return;
    }
    vmReady = false;
    holdGamesForEmulatorInstall();
    ui->updateEmuBtn->hide();
    ui->progressBar->show();
    ui->lb_emuwait->setText(QStringLiteral("校验安装包中"));
    ui->progressBar->setValue(0);
    OnStopApp();
    MorvaneApi::instance().shutdownVm();
}

int MorvLudoraEx::showEmuUpdateInfo(const QString &version, const QString &restore, const QString &added) {
    return MorvFormDialogs::runEmuUpdateInfoDialog(version, restore, added);
}

QString MorvLudoraEx::vmInstallStatePath() const {
    return m_programDir + QStringLiteral("/xml/PersistantData.ini");
}

void MorvLudoraEx::loadVmInstallState() {
    vmInstallState = QFile::exists(vmInstallStatePath()) ? QSettings(vmInstallStatePath(), QSettings::IniFormat)
                                                               .value(QStringLiteral("/settings/vmInstallState"))
                                                               .toInt()
                                                         : 0;
}

void MorvLudoraEx::saveVmInstallState() {
    const QString folder = m_programDir + QStringLiteral("/xml");
    if (!QDir(folder).exists() && !QDir().mkdir(folder))
        qDebug("Can not create dir for apkdb");
    // QSettings writes the file whole and renames it into place.
    QSettings ini(vmInstallStatePath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("/settings/vmInstallState"), vmInstallState);
    ini.sync();
    if (ini.status() != QSettings::NoError)
        qWarning().noquote() << "[Morv] cannot write" << vmInstallStatePath();
}
