#include "MorvLudoraEx.h"

#include "AfterFirstFrame.h"
#include "AfterLoadedPage.h"
#include "Collector.h"
#include "DownloadManager.h"
#include "GameList.h"
#include "GameListRows.h"
#include "GamePlayer.h"
#include "MorvChannelMsg.h"
#include "MorvFormDialogs.h"
#include "MorvQuitDialog.h"
#include "MorvWebEngineView.h"
#include "MorvaneApi.h"
#include "MorvaneCallbackEvent.h"
#include "NativeWindowProbe.h"
#include "OrderedFileWriter.h"
#include "ui_MorvLudoraEx.h"

#include <win/ReplacingSaveFile.h>
#include <win/widgets/RegisteredWidget.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>
#include <QtDebug>
#include <utility>

namespace {
const char *const kWindowTitle = "Kestrix助手";
constexpr quint32 WM_SYSCOMMAND = 0x0112;
constexpr quint64 SC_CLOSE = 0xF060;
constexpr quint32 MSG_SECOND_INSTANCE = 1025;
constexpr quint32 MSG_CHANNEL_ADDED = 3188;
// How long the start-up waits for a first frame that does not come: a window mapped out of sight.
constexpr int kFirstFrameWaitMs = 500;

const char *const kListScrollBarStyle =
    "QScrollBar:vertical { width:12px;background:rgba(0,0,0,0%);margin:0px,0px,0px,0px;padding-top:8px;"
    "padding-bottom:0px;}QScrollBar::handle:vertical{width:12px;background:rgba(48, 54, 71, 100%); "
    "border-radius:5px;min-height:20;}QScrollBar::handle:vertical:hover{width:12px;background:rgba(76, 84, "
    "106,100%); border-radius:5px;min-height:20;}QScrollBar::add-line:vertical{height:9px;width:8px;border-image:"
    "url(:/xxx.png);subcontrol-position:bottom;}QScrollBar::sub-line:vertical{height:9px;width:8px;border-image:"
    "url(:/xxx.png);subcontrol-position:top;}QScrollBar::add-line:vertical:hover{height:9px;width:8px;"
    "border-image:url(:/xxx.png);subcontrol-position:bottom;}QScrollBar::sub-line:vertical:hover{height:9px;"
    "width:8px;border-image:url(:/xxx.png);subcontrol-position:top;}QScrollBar::add-page:vertical,QScrollBar::"
    "sub-page:vertical{background:rgba(0,0,0,0%);border-radius:5px;}";

const char *const kTrayMenuStyle =
    "QMenu{ background-color:#29282D;color:white; min-width:20px;}QMenu::item {padding:5px 5px 5px 5px;"
    "border-bottom:0px solid #DBDBDB;margin:0px 0px 0px 0px;}QMenu::item:selected{background-color:#26252A; "
    "color:#08D2F9;}";
} // namespace

MorvLudoraEx *MorvLudoraEx::s_instance = nullptr;

// The hall's life, step by step. Each step waits for what it names; a step that finds
// `quitting` set does nothing more.
//
// Start-up
//  1. The constructor: the form, the settings, the emulator's install state, the file writer,
//     the game list (empty), the store view (its page starts loading) and loadHalvex(), which
//     ends the process unseen when an updater runs. Then it waits for
//  2. AfterFirstFrame: the window's first frame on the screen (at most kFirstFrameWaitMs; at
//     once when the hall is not shown by the loop's first turn), then for
//  3. AfterLoadedPage::whenShown: the store page on the screen (at most kStorePageWaitMs).
//  4. finishStartup(): the usage collector, the tray, and GameList::loadApkDbSliced, which
//     reads apkdb.xml over turns of the event loop.
//  5. finishStartupWithList(), once the list is read: the emulator library, the download
//     manager (download.xml), the downloads of no listed game dropped
//     (forgetDownloadsOfGoneGames, removeOrphanedDownloads), the folders, the catalogue,
//     registerWindow() (from here on other programs find the hall and their messages arrive),
//     the group link's request and requestPackageUpdates(). Then startupFinished:
//     checkEnvSoon() when the window has been shown, the actions whenStarted() kept, in their
//     order, and started().
//  6. onGetPackageByIdsDone(), the newer-versions reply (or its failure): redriveGames() shows
//     every row, then takes up each waiting game's work (startupPass), then
//     processQueuedChannels().
//  7. checkEnv(), 50 ms after the first show once startupFinished is set: the .NET runtime
//     (its dialog when missing), then the machine is shut down and onShutdownVmDone() asks
//     for the emulator's offer (requestEmuInfo); onGetEmuInfoDone() installs or updates the
//     emulator or calls launchVm(); OnLaunchVmDone() starts vmReadyTimer, and 3 s later the
//     machine is ready: the install and uninstall queues and a waiting launch go on.
// Meanwhile
//  - store picks and package files the user opens before step 5 wait in whenStarted();
//  - the user's quit, the desktop's close or a signal may come at any step: quitHall();
//  - a second KX.exe waits for the window of step 5, then wakes this hall (message 1025);
//  - an installer's 3188 and the close through the window directory arrive once the window is
//    registered (nativeMessage).
//
// Quit: quitHall() sets quitting (refused while the emulator installs, unless a signal asks),
// closes the player, cancels startupPass and shuts the machine down; onShutdownVmDone() or
// kShutdownWaitMs later the event loop ends. Then the destructor: the window's entry, the
// downloads (their list to the writer), the player, the tray, the collector, the form; the
// list is written when it changed (only once it was read), and the file writer, last, puts
// everything handed to it on the disk.

MorvLudoraEx::MorvLudoraEx(QWidget *parent, const QString &programDir)
    : MorvShadowDialog(parent), ui(new Ui::MorvLudoraEx),
      m_programDir(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir) {
    fillBackground = false;
    s_instance = this;
    setOwnerWindow(this);
    setMorvaneEventReceiver(this);
    // Only the quit path ends the program: closing a dialog while the hall sits in the tray must not.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    setAttribute(Qt::WA_TranslucentBackground);
    ui->setupUi(this);

    ui->LeftWidget->installEventFilter(this);
    ui->LeftWidget->setAcceptDrops(true);
    ui->gameListWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->gameListWidget->verticalScrollBar()->setStyleSheet(QLatin1String(kListScrollBarStyle));
    ui->emuWidget->hide();
    setWindowTitle(QString::fromUtf8(kWindowTitle));

    connect(ui->setBtn, &QPushButton::released, this, &MorvLudoraEx::openSettingDialog);
    connect(ui->closeBtn, &QPushButton::released, this, &MorvLudoraEx::closeLudora);
    connect(ui->minBtn, &QPushButton::released, this, &MorvLudoraEx::minApplication);
    connect(ui->openStoreBtn, &QPushButton::released, this, &MorvLudoraEx::openGameStore);
    connect(ui->storeCloseBtn, &QPushButton::released, this, &MorvLudoraEx::closeGameStore);
    connect(ui->openApkBtn, &QPushButton::released, this, &MorvLudoraEx::openAPKFile);
    connect(ui->webGameHomeBtn, &QPushButton::released, this, &MorvLudoraEx::onNavigateBtnPressed);
    connect(ui->updateEmuBtn, &QPushButton::released, this, &MorvLudoraEx::updateEmulator);
    connect(ui->feedbackBtn, &QPushButton::released, this, &MorvLudoraEx::feedbackBtnPressed);
    connect(ui->gameListWidget, &QListWidget::itemClicked, this, &MorvLudoraEx::onGameListItemClicked);

    ui->updateEmuBtn->hide();
    ui->feedbackBtn->hide();
    showEmuPanel(false);

    removeUnfinishedSaves();
    settings.load(dataDir(), m_programDir);
    loadVmInstallState();
    fileWriter = std::make_unique<OrderedFileWriter>();
    createGameList();
    showStoreView(true);
    auto *storePage = new AfterLoadedPage(storeView);
    // Before the window shows: with an updater running, the hall ends here unseen.
    loadHalvex();
    // The first frame needs none of the rest, nor does the store page's: it follows once both
    // are on the screen.
    new AfterFirstFrame(this, kFirstFrameWaitMs, [this, storePage = QPointer<AfterLoadedPage>(storePage)] {
        if (storePage)
            storePage->whenShown(kStorePageWaitMs, [this] { finishStartup(); });
        else
            finishStartup();
    });
}

void MorvLudoraEx::finishStartup() {
    // A hall quit before its first frame takes nothing more up on the way out.
    if (quitting)
        return;
    collectorStart();
    collectorSetSource(channelSource());
    createTrayIcon();
    // At many thousand games the list takes a while to read: the window answers meanwhile.
    drivenGames.clear();
    gameList->loadApkDbSliced([this](bool) { finishStartupWithList(); });
}

void MorvLudoraEx::finishStartupWithList() {
    if (quitting)
        return;
    loadMorvane();
    downloadManager = new DownloadManager(this, nullptr, fileWriter.get());
    forgetDownloadsOfGoneGames();
    removeOrphanedDownloads();
    createFolders();
    connectCatalogue();
    // Last: the messages it takes in reach everything above.
    registerWindow();
    MorvChannelMsg::instance()->getLudoraInfo();
    requestPackageUpdates();
    collectorEvent("client_start_success", -1, nullptr);
    startupFinished = true;
    if (firstShown)
        checkEnvSoon();
    // Out of the start-up job: an action may run a modal dialog.
    for (std::function<void()> &action : waitingForStartup)
        QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
    waitingForStartup.clear();
    emit started();
}

void MorvLudoraEx::whenStarted(std::function<void()> action) {
    if (startupFinished)
        action();
    else
        waitingForStartup.append(std::move(action));
}

void MorvLudoraEx::registerWindow() {
    registeredWindow = new win::RegisteredWidget(
        this, QStringLiteral("MorvLudoraEx"),
        [this](quint32 message, quint64 wParam, qint64 lParam) { return nativeMessage(message, wParam, lParam); });
    if (!registeredWindow->window().isValid())
        qWarning().noquote() << "window directory:" << registeredWindow->window().error();
}

MorvLudoraEx::~MorvLudoraEx() {
    // Everything that calls back into the form goes before the form does.
    setMorvaneEventReceiver(nullptr);
    delete registeredWindow;
    registeredWindow = nullptr;
    progressTimer.stop();
    vmReadyTimer.stop();
    dotNetProbeTimer.stop();
    if (downloadManager)
        downloadManager->shutdown();
    delete player;
    player = nullptr;
    delete downloadManager;
    downloadManager = nullptr;
    delete trayIcon;
    trayIcon = nullptr;
    collectorEvent("client_exit", -1, nullptr);
    collectorStop();
    s_instance = nullptr;
    setOwnerWindow(nullptr);
    delete ui;
    ui = nullptr;
    // After the form: the list items point at the records. A list the file holds already is
    // not written again: at many thousand games that is most of the quit. One never read
    // (a hall gone before its start-up finished) is not written at all.
    if (startupFinished)
        gameList->saveApkDbIfChanged();
    // The rows go all at once before their records: a record that goes first takes its row out
    // of the list alone, a search through all the rows each.
    listRows->clear();
    clearApkInfos();
}

MorvLudoraEx *MorvLudoraEx::instance() {
    return s_instance;
}

QString MorvLudoraEx::dataDir() const {
    return m_programDir + QStringLiteral("/xml");
}

void MorvLudoraEx::removeUnfinishedSaves() const {
    // Only the shared writer's own name form goes; its files here follow a user's links.
    for (const char *name : {"/DefaultSetting.ini", "/apkdb.xml", "/download.xml"})
        win::ReplacingSaveFile::removeUnfinished(dataDir() + QLatin1String(name),
                                                 win::ReplacingSaveFile::LinkAtName::FollowLink);
}

QString MorvLudoraEx::downloadDir() const {
    // An empty or unusable folder in the settings must not send packages anywhere else.
    if (UserSettings::isUsableDownloadFolder(settings.installationPackagePath))
        return settings.installationPackagePath;
    return m_programDir + QStringLiteral("/EmuDownloadedFiles");
}

void MorvLudoraEx::createTrayIcon() {
    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setToolTip(QString::fromUtf8(kWindowTitle));
    trayIcon->setIcon(QIcon(QStringLiteral(":/MorvLudora/Resources/sys/systrayicon.png")));
    trayMenu = new QMenu(this);
    trayMenu->setStyleSheet(QLatin1String(kTrayMenuStyle));
    QAction *quitAction = trayMenu->addAction(QStringLiteral("退出大厅"));
    connect(quitAction, &QAction::triggered, this, &MorvLudoraEx::quitApplication);
    trayIcon->setContextMenu(trayMenu);
    trayIcon->show();
    connect(trayIcon, &QSystemTrayIcon::activated, this, &MorvLudoraEx::iconIsActived);
}

void MorvLudoraEx::createFolders() {
    const struct {
        QString path;
        const char *failure;
    } folders[] = {
        {downloadDir(), "Cannot create download store dir"},
        {dataDir(), "Cannot create download info dir"},
        {m_programDir + QStringLiteral("/icon"), "Cannot create icon dir"},
        {m_programDir + QStringLiteral("/cache"), "Cannot create cache dir"},
    };
    for (const auto &folder : folders) {
        if (!QDir(folder.path).exists() && !QDir().mkdir(folder.path))
            qDebug("%s", folder.failure);
    }
}

void MorvLudoraEx::showMessage(const QString &text, bool modal) {
    if (quitting)
        return;
    MorvFormDialogs::showMessageDialog(text, modal);
}

int MorvLudoraEx::confirmDialog(const QString &text) {
    return MorvFormDialogs::runYesNoDialog(text);
}

std::optional<qint64> MorvLudoraEx::nativeMessage(quint32 message, quint64 wParam, qint64 lParam) {
    Q_UNUSED(lParam)
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
        requestQuitFromSystem();
        return 0;
    }
    if (message == MSG_CHANNEL_ADDED) {
        show();
        processQueuedChannels();
        return 0;
    }
    if (message == MSG_SECOND_INSTANCE) {
        if (quitting) {
            // Answer the sender first; the notice runs its own modal loop.
            QTimer::singleShot(0, this, [] {
                MorvFormDialogs::showMessageDialog(QStringLiteral("Kestrix助手正在退出，请稍后再试。"), true);
            });
        } else {
            showAndRaise();
            // None yet while the start-up runs.
            if (trayIcon)
                trayIcon->show();
        }
    }
    return std::nullopt;
}

void MorvLudoraEx::showAndRaise() {
    // Shown as Qt counts it, yet unmapped on the server (a map that a departing window manager
    // never answered, or another client's unmap): show() alone would do nothing.
    if (isVisible() && !isMinimized() && NativeWindowProbe::available() &&
        !NativeWindowProbe::isMapped(quint64(winId())))
        hide();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    if (registeredWindow)
        registeredWindow->window().raise();
}

void MorvLudoraEx::requestQuitFromSystem() {
    qDebug("request quit from toolbar!");
    quitApplication();
}

bool MorvLudoraEx::event(QEvent *event) {
    if (event->type() == MorvaneCallbackEvent::registeredType()) {
        dispatchMorvaneEvent(event);
        return true;
    }
    return MorvShadowDialog::event(event);
}

void MorvLudoraEx::timerEvent(QTimerEvent *event) {
    if (event->timerId() == progressTimer.timerId()) {
        if (vmReady)
            progressTimer.stop();
        if (emuProgress < 100)
            ++emuProgress;
        ui->progressBar->setValue(emuProgress);
        event->accept();
        return;
    }
    if (event->timerId() == vmReadyTimer.timerId()) {
        vmReadyTimer.stop();
        event->accept();
        // On the way out nothing more is taken up: the hall is stopping the machine.
        if (quitting)
            return;
        qDebug("[Morv] Later Install Apk After 3s");
        vmReady = true;
        driveQueues(true);
        launchWaitingGame();
        return;
    }
    if (event->timerId() == dotNetProbeTimer.timerId()) {
        probeDotNet();
        event->accept();
        return;
    }
    MorvShadowDialog::timerEvent(event);
}

void MorvLudoraEx::keyPressEvent(QKeyEvent *event) {
    // Escape must not reject the hall.
    event->accept();
}

void MorvLudoraEx::showEvent(QShowEvent *event) {
    MorvShadowDialog::showEvent(event);
    if (!firstShown) {
        firstShown = true;
        if (startupFinished)
            checkEnvSoon();
    }
    event->accept();
}

void MorvLudoraEx::checkEnvSoon() {
    // Once after the first show, with the emulator library the start-up loads.
    QTimer::singleShot(50, this, &MorvLudoraEx::checkEnv);
}

void MorvLudoraEx::closeEvent(QCloseEvent *event) {
    // The desktop's close command (taskbar, window menu) and WM_CLOSE take the quit path;
    // a dialog's plain close would only hide the hall.
    event->ignore();
    requestQuitFromSystem();
}

void MorvLudoraEx::iconIsActived(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
        return;
    activateWindow();
    showAndRaise();
}

void MorvLudoraEx::removeGameListItem() {}

void MorvLudoraEx::minApplication() {
    // Only the tray brings a hidden hall back; without one the hall goes to the taskbar.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}

void MorvLudoraEx::closeLudora() {
    if (settings.quitConfirm) {
        MorvQuitDialog dialog(settings);
        if (dialog.exec() != QDialog::Accepted)
            return;
        settings = dialog.settings();
        QString error;
        if (!settings.save(dataDir(), &error)) {
            qWarning() << "settings not saved:" << error;
            reportSettingsNotSaved();
        }
    }
    if (settings.minWhenClosed)
        minApplication();
    else
        quitApplication();
}

void MorvLudoraEx::quitApplication() {
    quitHall(true);
}

void MorvLudoraEx::quitOnEndSignal(int signal) {
    // A quit under way ends as it does.
    if (quitting)
        return;
    qDebug("[Morv] signal %d: quitting", signal);
    // Nobody is there to be asked to wait for the emulator's install: a logout does not wait.
    quitHall(false);
}

void MorvLudoraEx::quitHall(bool mayRefuse) {
    quitting = true;
    if (player)
        player->close();
    if (emuInstalling && mayRefuse) {
        quitting = false;
        showMessage(QStringLiteral("安装运行环境中，请稍后尝试关闭"), true);
        return;
    }
    // Nothing more is taken up on the way out.
    startupPass.cancel();
    if (MorvaneApi::instance().emulatorInstalled() && MorvaneApi::instance().shutdownVm()) {
        // Quits on ShutdownVmDone; a report that never comes must not keep KX alive.
        if (!shutdownWait) {
            shutdownWait = new QTimer(this);
            shutdownWait->setSingleShot(true);
            connect(shutdownWait, &QTimer::timeout, this, [] {
                qWarning("[Morv] no shutdown report, quitting anyway");
                QCoreApplication::quit();
            });
        }
        shutdownWait->start(kShutdownWaitMs);
    } else {
        QCoreApplication::quit();
    }
    hide();
    // None yet when the desktop closes a window it maps out of sight before the start-up.
    if (trayIcon)
        trayIcon->hide();
}
