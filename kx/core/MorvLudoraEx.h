#pragma once
#include "MorvShadowDialog.h"
#include "MorvWebBrowserDelegate.h"
#include "NetWorkDelegate.h"
#include "SlicedPass.h"
#include "UserSettings.h"

#include <QBasicTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSystemTrayIcon>
#include <QVector>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

typedef struct UpgradeResult UpgradeResult;
class DownloadManager;
class GameList;
class GameListRows;
class GamePlayer;
class MorvApkInfo;
class MorvGameListItem;
class MorvInstallDotNetDialog;
class MorvWaitDialog;
class MorvWebEngineView;
class OrderedFileWriter;
class QListWidgetItem;
class QMenu;
class QTimer;
namespace Ui {
class MorvLudoraEx;
}
namespace win {
class RegisteredWidget;
}

// KX's one main window, the game hall. Its operations are spread over several source files
// along the hall's seams; this header holds the members they share. GUI thread only, except
// onUpgradeChecked.
class MorvLudoraEx : public MorvShadowDialog, public NetWorkDelegate, public MorvWebBrowserDelegate {
    Q_OBJECT
public:
    // programDir: the program folder (data, icon and cache folders, the outside libraries);
    // the application's folder unless a test gives its own.
    explicit MorvLudoraEx(QWidget *parent = nullptr, const QString &programDir = QString());
    ~MorvLudoraEx() override;

    // The one main window; null before it is built and after it is gone.
    static MorvLudoraEx *instance();

    // The constructor builds what the first frame shows; the rest of the start-up follows in
    // steps (listed at the head of MorvLudoraEx.cpp), and started() ends them.
    bool isStarted() const { return startupFinished; }

    // SIGTERM, SIGINT or SIGHUP: the quit of 退出大厅, never refused.
    void quitOnEndSignal(int signal);

    // The one way the hall informs the user; shows nothing while quitting.
    void showMessage(const QString &text, bool modal);
    // Asks a yes/no question: 1 for yes, 0 otherwise.
    int confirmDialog(const QString &text);

    QString programDir() const { return m_programDir; }
    QString dataDir() const;
    QString downloadDir() const;
    const UserSettings &userSettings() const { return settings; }

    // Window messages as the window directory delivers them (on the GUI thread); nullopt
    // leaves the message to the default handling.
    std::optional<qint64> nativeMessage(quint32 message, quint64 wParam, qint64 lParam);

    // The game list: apkdb.xml and the operations that put games into the list (GameList).
    bool loadApkDb();
    // Every save of the list while the hall runs: those that come together are written once, a
    // part per turn of the event loop (GameList::saveApkDbSoon).
    void saveApkDbSoon();
    bool apkDbSaveIsDue() const;
    void addApkInfo(MorvApkInfo *record);
    MorvApkInfo *findApkByPackage(const QString &packagename) const;
    MorvApkInfo *findApkByServerId(int serverid) const;
    void removeApkInfo(MorvApkInfo *record);
    void removeApkIcon(MorvApkInfo *record);
    void clearApkInfos();
    MorvApkInfo *addApkFromLocalFile(const QString &path, bool skipBusyCheck, bool extractIcon);
    void startGameDownload(MorvApkInfo *record);

    // The game queue: one install or uninstall at a time once the virtual machine is ready.
    void doInstall(MorvApkInfo *game);
    void doUninstall(MorvApkInfo *game);
    void launchApk(MorvApkInfo *game);
    void updateGame(MorvApkInfo *game);
    void resumeDownload(MorvApkInfo *game);
    // Takes the record over: adds and downloads a new game, or acts on the listed one.
    void openStorePick(MorvApkInfo *pick);
    // The start-up pass: shows every game and takes up the work of those that wait (failed, or
    // left by the last run), never the work under way in this one. Spread over turns of the
    // event loop: first every row, then every game's work; a short list is done on return.
    void redriveGames();
    void redriveGame(MorvApkInfo *game);
    // The listed game with this package or icon task; null for none.
    MorvApkInfo *gameOfTask(int taskId) const;
    void noteTasksOf(MorvApkInfo *game);
    void holdGamesForEmulatorInstall();
    // The game's row in the list; none for a game being uninstalled or one that has its row.
    void addListItem(MorvApkInfo *game);
    // The rows of these games below the list's rows, in the order given.
    void appendListItems(const QList<MorvApkInfo *> &topFirst);

    // The emulator's .NET runtime and installer.
    void installDotNet();
    QString emulatorInstallerPath(const QString &version) const;

    // The download manager's owner.
    void taskFinished(int taskId) override;
    void reservedTaskHook(int) override;
    void taskProgress(int taskId, quint32 done, quint32 total) override;
    bool taskError(int taskId, const QString &message, int code) override;
    QString downloadDir() override;
    QString dataDir() override;
    void requestPackageUpdates();
    void processQueuedChannels();

    // The store column.
    bool acceptNavigation(const QUrl &url, const QUrl &source) override;
    void showStoreView(bool show);

    // How long a quit waits for the virtual machine's shut-down report.
    static constexpr int kShutdownWaitMs = 15000;
    // How long the start-up waits, after the first frame, for the store page it opens with.
    static constexpr int kStorePageWaitMs = 500;

signals:
    void started();

public slots:
    void closeLudora();
    void openSettingDialog();
    void quitApplication();
    void minApplication();
    void closeGameStore();
    void openGameStore();
    void openAPKFile();
    void updateEmulator();
    void feedbackBtnPressed();
    void checkEnv();
    void OnVarifyEmuDone(QString md5);
    void OnVarifyApkDone(QString md5, void *handle);
    void onNavigateBtnPressed();
    void onUninstallCmd(MorvApkInfo *game, bool confirm);
    void onGameListItemClicked(QListWidgetItem *item);
    void iconIsActived(QSystemTrayIcon::ActivationReason reason);
    void removeGameListItem();
    void adjustGameListLayout();
    void onGetChannelGameInfoDone(MorvApkInfo *info, bool success, QString errmsg);
    void onGetPackageByIdsDone(QVector<MorvApkInfo *> infos, bool success, QString errmsg);
    void onGetGameInfoByPackageNameDone(MorvApkInfo *info, bool success, QString errmsg);
    void onGetEmuInfoDone(QString url, QString md5, QString version, QString restore, QString added);
    void onGetDotNetDownloadUrlDone(QString url, QString md5);
    void onGetLudoraInfoDone(QString link, QString group);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void finishStartup();
    void finishStartupWithList();
    // What the user asks for before the start-up has run waits for it (the list file, the
    // downloads and the emulator library are not there yet); afterwards it runs at once.
    void whenStarted(std::function<void()> action);
    void registerWindow();
    void checkEnvSoon();
    // What saves killed half-way left beside the hall's files in dataDir.
    void removeUnfinishedSaves() const;
    void createTrayIcon();
    void createFolders();
    void loadMorvane();
    void loadHalvex();
    static int32_t onUpgradeChecked(UpgradeResult *result);
    void dispatchMorvaneEvent(QEvent *event);
    void onShutdownVmDone(int code);
    void requestQuitFromSystem();
    // The lists to the disk and the machine shut down, then the event loop ends; mayRefuse: not
    // while the emulator installs (the user is told to try again).
    void quitHall(bool mayRefuse);
    // Tells the user that their settings will not be there at the next start.
    void reportSettingsNotSaved();
    void showAndRaise();
    void createGameList();
    void connectCatalogue();

    // The game queue and the list view.
    MorvApkInfo *listedGame(void *data) const;
    void driveQueues(bool installThenUninstall);
    void closeRunningGames(const MorvApkInfo *except);
    // Downloading, installing, launched or being removed by what this run started.
    bool isBusyThisRun(const MorvApkInfo *game) const;
    void showWaitDialog();
    void openPlayer(const QString &name);
    void OnLaunchVmDone(int code);
    void OnInstallApkDone(int code, void *data);
    void OnUninstallApkDone(int code, void *data);
    // The uninstalled game's record goes from the list, the queues and the list file.
    void finishRemoval(MorvApkInfo *game);
    // Removes an uninstall's record, and issues nothing, when its package is listed again.
    bool dropStaleUninstall(MorvApkInfo *game);
    void OnLaunchAppDone(int code, void *data, const QString &launchedPackage);
    // An operation found no virtual machine: starts it again (or lets one start under way do),
    // after which the operation is made again; false when a machine started again for an
    // operation has gone again before any operation succeeded, or when starting cannot help.
    bool restartVm(const MorvApkInfo *game);
    // A launch that found no virtual machine launches the game once it is ready again.
    bool restartVmForLaunch(MorvApkInfo *game);
    void launchWaitingGame();
    void OnStopApp();
    void createListRows();
    bool needsListItem(const MorvApkInfo *game) const;
    void loadGamePage(int serverId);

    // Downloads and the emulator.
    // Hashes path on the global pool; done gets the MD5 and the handle (null once the handle
    // object is gone) on the GUI thread.
    void hashFile(const QString &path, QObject *handle, std::function<void(const QString &, QObject *)> done);
    QString cacheDir() const;
    // Drops the download tasks that no listed game and no unfinished installer refers to.
    void forgetDownloadsOfGoneGames();
    // Partial data of no task and no listed game: a run killed as a download began left it.
    void removeOrphanedDownloads();
    // The game's package file holds the game's own package.
    bool holdsPackageOf(const MorvApkInfo *game) const;
    QString dotNetInstallerPath() const;
    void showDotNetDialog();
    bool isProcessRunning(const QString &name) const;
    bool dotNetInstallerRunning() const;
    void startDotNetDownload();
    // cached: the file was there before this run's download; a mismatch then fetches it again.
    void verifyDotNetInstaller(bool cached);
    static bool md5Matches(const QString &expected, const QString &md5);
    void runDotNetInstaller();
    void probeDotNet();
    void startDotNetWatch();
    void requestEmuInfo();
    void launchVm();
    void startEmulatorDownload();
    // The offered installer is not cached: download it (for an update, beside the old emulator).
    void fetchEmulator(bool update);
    void verifyEmulatorInstaller();
    void installEmulator();
    void onInstallVmDone(int code);
    void showEmuStatusFailure(const QString &text);
    void showEmuDownloadFailed();
    void showEmuPanel(bool show);
    int showEmuUpdateInfo(const QString &version, const QString &restore, const QString &added);
    QString vmInstallStatePath() const;
    void loadVmInstallState();
    void saveVmInstallState();
    static QString serviceHost();

    static MorvLudoraEx *s_instance;

    Ui::MorvLudoraEx *ui = nullptr;
    QString m_programDir;
    bool quitting = false;
    bool startupFinished = false;
    QVector<std::function<void()>> waitingForStartup; // in the order asked
    QBasicTimer progressTimer;
    QBasicTimer vmReadyTimer;
    int emuProgress = 0;
    bool vmReady = false;
    UserSettings settings;
    bool emuInstalling = false;
    bool firstShown = false;
    QSystemTrayIcon *trayIcon = nullptr;
    QMenu *trayMenu = nullptr;
    QTimer *shutdownWait = nullptr;
    win::RegisteredWidget *registeredWindow = nullptr;
    QList<MorvApkInfo *> games; // owned
    // Listed games this run has downloaded, installed, launched or uninstalled: the start-up
    // pass leaves them to what runs.
    QSet<const MorvApkInfo *> drivenGames;
    GameListRows *listRows = nullptr; // a child of the list widget
    SlicedPass startupPass;
    // The game whose package or icon a task downloads, as the hall started it: a hint that is
    // checked against the game's task ids, so that a report finds its game without a search.
    QHash<int, QPointer<MorvApkInfo>> taskGames;
    // Every save of the hall's lists reaches the disk through it, off the GUI thread; it goes
    // after everything that saves.
    std::unique_ptr<OrderedFileWriter> fileWriter;
    std::unique_ptr<GameList> gameList;

    QString lastApkPath;
    bool storeClosed = false;
    bool emuUpdatePending = false;
    bool emuStarted = false;
    QBasicTimer dotNetProbeTimer;
    bool dotNetInstallerClosed = false; // the watched installer ended without the runtime
    bool launching = false;
    bool vmRestarted = false;                 // for an operation, until one succeeds
    QPointer<MorvApkInfo> launchAfterVmStart; // launched once the restarted machine is ready
    MorvWebEngineView *storeView = nullptr;
    QList<MorvApkInfo *> installQueue; // not owning
    QList<MorvApkInfo *> uninstallQueue;
    bool busy = false;
    QPointer<MorvWaitDialog> waitDialog;
    MorvInstallDotNetDialog *dotNetDialog = nullptr;
    QString groupNumber;
    QString groupLink;
    QString dotNetUrl;
    QString dotNetMd5;
    int dotNetTaskId = 0;
    int emuTaskId = 0;
    QString emuMd5;
    QString emuUrl;
    QString emuVersion;
    QString emuRestoreText;
    QString emuAddedText;
    DownloadManager *downloadManager = nullptr;
    GamePlayer *player = nullptr;
    int vmInstallState = 0;
};
