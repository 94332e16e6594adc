#pragma once
#include "CHtmlBrower.h"
#include "CWndShadow.h"
#include "UpdateScreen.h"
#include "UpdateState.h"
#include "UpdaterEnvironment.h"

#include <CloseProcess.h>
#include <DownFile.h>
#include <ModeMagner.h>
#include <Setup.h>
#include <UpdateInfoGetter.h>
#include <UpdatePaths.h>

#include <QDialog>
#include <QTimer>
#include <QVector>
#include <atomic>
#include <memory>

class CNewProgress;
class CSkinGdipButton;
class QSystemTrayIcon;
class ShowButton;
namespace win {
class RegisteredWidget;
}

// Update's one window and its update state machine: it closes the running KX, asks the upgrade
// service and then, by the run's mode and the answer, ends, notifies KX, relaunches itself in
// menu mode, or downloads, verifies and unpacks the package, rewrites DisplayVersion and starts
// KX again.
//
// Threads: the workers (check, download, unpacking) call the entrust operations on their own
// threads, one worker after the other; those only decide the next step, start the next worker
// and post messages. Every window operation runs on the dialog's thread. The dialog ends by
// emitting finished(); it must outlive its workers (workersRunning()).
class CMainDlg : public QDialog,
                 public CHtmlBrower::CHtmlBrowerHelp,
                 public UpdateInfoGetter::UpdateInfoGetterEntrust,
                 public DownFile::DownFileEntrust,
                 public CloseProcess::CloseProcessHelper,
                 public Setup::SetupLister {
    Q_OBJECT
public:
    explicit CMainDlg(UpdaterEnvironment env);
    ~CMainDlg() override;

    // The start sequence; false when the process is to end at once (nothing to do, or no
    // background picture), before any window is shown.
    bool OnInitDialog();

    void centreOnScreen();
    // Thread-safe: queues a window message for the dialog's thread.
    void postMessage(quint32 message, quint64 wParam = 0, qint64 lParam = 0);

    UpdateState state() const { return UpdateState(m_state.load()); }
    bool isInTray() const { return m_inTray; }
    const ModeMagner &mode() const { return m_mode; }
    int workersRunning() const { return m_workers; }
    const QImage &backBuffer() const { return m_screen.backBuffer(); }
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    win::RegisteredWidget *registration() const { return m_registration; }

    // Entrusts, called on the workers' threads.
    void documentLoaded(const QString &html, bool isDescription) override;
    void OnUpdateInfoGot(bool ok) override;
    void OnDownFileEnd(bool ok) override;
    // On the dialog's thread: the progress timer drives the meter.
    void OnDownFileProgress(quint64 received, quint64 total, unsigned speed, float fraction) override;
    void OnSetupEnd(bool ok) override;

protected:
    void customEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The state machine.
    void SetState(UpdateState state);
    void EnterState(UpdateState state);
    void StartUpgradeCheck();
    void UpdateNow();
    void StartPackageDownload();
    bool CheckFreeSpaceMB(unsigned mb) const;
    // The window answers while the hall is closed; messages that come meanwhile wait for the
    // close: they are for the steps that follow it.
    void CloseRunningKX();
    void PostUpgradeNotice();
    void CloseUpdater();
    bool StartMainProgram(const QString &path);
    void RelaunchInMenuMode();
    void FinishUpdate();
    void StartSetup();
    void workerStarted() { ++m_workers; }
    void workerEnded() { --m_workers; }
    // Menu mode shows every outcome; first-run mode (asked first) ends instead.
    bool showsOutcomes() const { return !m_mode.IsFirstRunMode() && m_mode.IsMenuMode(); }
    void diskFull();

    // Messages, as they leave the queue and as they are dispatched.
    bool preTranslateMessage(quint32 message, quint64 wParam, qint64 lParam);
    qint64 windowProc(quint32 message, quint64 wParam, qint64 lParam);

    // The window: set-up, screens, tray.
    bool setUpWindow();
    CSkinGdipButton *createButton(const QString &id, const QRect &rect, int image);
    void ApplyStateScreen(UpdateState state);
    void ComposeScreen(UpdateState state);
    void onProgressTick();
    void HideToTray();
    void RestoreFromTray();
    void ShowInTaskbar();
    // Close, later and the taskbar's close: ask first while the update runs.
    void closeRequest(const QString &question);
    void onTaskbarClose();
    void onMinimise();
    void onUpdateNow();
    void onReinstall();
    void hideStateControls();

    UpdaterEnvironment m_env;
    std::atomic<int> m_state{StateChecking};
    QString m_versionFolder;
    std::atomic<bool> m_inTray{false};
    std::atomic<bool> m_restoreFromTray{false};
    std::atomic<int> m_workers{0};
    std::atomic<bool> m_ended{false};
    bool m_closingKX = false;
    struct HeldMessage {
        quint32 message;
        quint64 wParam;
        qint64 lParam;
    };
    QVector<HeldMessage> m_heldMessages; // while the hall is closed
    ModeMagner m_mode;
    UpdatePaths m_paths;
    UpdateInfoGetter m_getter;
    DownFile m_downFile;
    std::unique_ptr<Setup> m_setup;

    UpdateScreen m_screen;
    CWndShadow m_shadow;
    QTimer m_progressTimer;
    QSystemTrayIcon *m_tray = nullptr;
    win::RegisteredWidget *m_registration = nullptr;
    CHtmlBrower *m_browser = nullptr;
    CSkinGdipButton *m_closeButton = nullptr;
    CSkinGdipButton *m_minimiseButton = nullptr;
    CSkinGdipButton *m_updateNowButton = nullptr;
    CSkinGdipButton *m_laterButton = nullptr;
    CSkinGdipButton *m_toTrayButton = nullptr;
    ShowButton *m_dots = nullptr;
    CSkinGdipButton *m_reinstallButton = nullptr;
    CNewProgress *m_progress = nullptr;
};
