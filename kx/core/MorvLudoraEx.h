#pragma once
#include "MorvShadowDialog.h"
#include "UserSettings.h"

#include <QBasicTimer>
#include <QList>
#include <QSystemTrayIcon>
#include <cstdint>
#include <memory>
#include <optional>

typedef struct UpgradeResult UpgradeResult;
class GameList;
class MorvApkInfo;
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
class MorvLudoraEx : public MorvShadowDialog {
    Q_OBJECT
public:
    // programDir: the program folder (data, icon and cache folders, the outside libraries);
    // the application's folder unless a test gives its own.
    explicit MorvLudoraEx(QWidget *parent = nullptr, const QString &programDir = QString());
    ~MorvLudoraEx() override;

    // The one main window; null before it is built and after it is gone.
    static MorvLudoraEx *instance();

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
    void saveApkDb();
    void addApkInfo(MorvApkInfo *record);
    MorvApkInfo *findApkByPackage(const QString &packagename) const;
    MorvApkInfo *findApkByServerId(int serverid) const;
    void removeApkInfo(MorvApkInfo *record);
    void removeApkIcon(MorvApkInfo *record);
    void clearApkInfos();
    MorvApkInfo *addApkFromLocalFile(const QString &path, bool skipBusyCheck, bool extractIcon);
    void startGameDownload(MorvApkInfo *record);

    // How long a quit waits for the virtual machine's shut-down report.
    static constexpr int kShutdownWaitMs = 15000;

public slots:
    void closeLudora();
    void quitApplication();
    void minApplication();
    void checkEnv();
    void iconIsActived(QSystemTrayIcon::ActivationReason reason);
    void removeGameListItem();

protected:
    bool event(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createTrayIcon();
    void createFolders();
    void loadMorvane();
    void loadHalvex();
    static int32_t onUpgradeChecked(UpgradeResult *result);
    void dispatchMorvaneEvent(QEvent *event);
    void onShutdownVmDone(int code);
    void requestQuitFromSystem();
    void showAndRaise();
    void createGameList();

    static MorvLudoraEx *s_instance;

    Ui::MorvLudoraEx *ui = nullptr;
    QString m_programDir;
    bool quitting = false;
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
    std::unique_ptr<GameList> gameList;
};
