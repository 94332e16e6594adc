/*
 * Takes an upgrade from the check through download and unpacking to the restart of the main
 * program. Each step starts a worker and returns; OnUpdateInfoGot, OnDownFileEnd and OnSetupEnd
 * pick up the chain when it reports. They change m_state and post messages to the dialog's queue,
 * where customEvent hands them to preTranslateMessage and then windowProc, so screens are switched
 * on the dialog's thread. The end is a message too: CloseUpdater posts WM_CLOSE, whose handler
 * sets m_ended and finishes the dialog. Calls to workerStarted and workerEnded must stay paired,
 * because the application object reads the count when the dialog has finished.
 */
#include "CMainDlg.h"

#include "CMessBox.h"
#include "CNewProgress.h"
#include "CSkinGdipButton.h"
#include "ShowButton.h"
#include "SkinPngImage.h"
#include "UpdaterMessages.h"
#include "WindowDrag.h"

#include <FileHelpers.h>
#include <MD5.h>
#include <OldVersionCleanup.h>
#include <RegKeyHelp.h>
#include <win/Processes.h>
#include <win/widgets/RegisteredWidget.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <utility>

using namespace UpdaterMessages;

namespace {

// Serves both as the process name to look for and as the file name to start in the program folder.
const QString MainProgram = QStringLiteral("KX.exe");

// A window message on its way through the dialog's queue.
class MessageEvent : public QEvent {
public:
    // The static keeps the number of the first call, so the events posted and the comparison in
    // customEvent use the same type for the life of the process.
    static QEvent::Type eventType() {
        static const int type = QEvent::registerEventType();
        return QEvent::Type(type);
    }
    MessageEvent(quint32 message, quint64 wParam, qint64 lParam)
        : QEvent(eventType()), message(message), wParam(wParam), lParam(lParam) {}
    const quint32 message;
    const quint64 wParam;
    const qint64 lParam;
};

// ANSI code page: the locale's, UTF-8.
QString widen(const QByteArray &text) {
    return QString::fromLocal8Bit(text);
}

} // namespace

CMainDlg::CMainDlg(UpdaterEnvironment env)
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint), m_env(std::move(env)), m_mode(m_env.settingsFolder),
      m_paths(m_env.exeFolder, m_env.tempFolder), m_getter(m_env.service), m_downFile(nullptr, m_env.downloadStallMs) {
    // With these two attributes Qt does not clear the window before painting, so paintEvent has to
    // cover its whole area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    m_registration =
        new win::RegisteredWidget(this, QStringLiteral("CMainDlg"),
                                  [this](quint32 message, quint64 wParam, qint64 lParam) -> std::optional<qint64> {
                                      if (message == win::WM_QUERYENDSESSION)
                                          return std::nullopt;
                                      // Messages from other processes join the dialog's queue: what they start (a
                                      // question in a modal box, for one) must not run inside the delivery.
                                      postMessage(message, wParam, lParam);
                                      // This answer is given before the message has been handled;
                                      // customEvent later drops whatever windowProc returns.
                                      return 0;
                                  });
    // SetState runs this timer only in StateDownloading. Each second it drives the download's
    // OnTimer and moves the dots on by one frame.
    m_progressTimer.setInterval(1000);
    connect(&m_progressTimer, &QTimer::timeout, this, &CMainDlg::onProgressTick);
}

CMainDlg::~CMainDlg() = default;

bool CMainDlg::OnInitDialog() {
    m_mode.ParseUpdaterCommandLine(m_env.arguments);
    setWindowTitle(QStringLiteral("Kestrix助手 升级"));
    if (m_mode.IsNothingToDo())
        return false;
    // What killed runs left behind goes now, whatever this run comes to.
    Setup::RemoveStaleRunFolders(m_paths.GetTempFolder());
    // Files of the program that are in use cannot be replaced.
    CloseRunningKX();
    m_registration->window().setProperty(QStringLiteral("Update"), 1);
    if (!setUpWindow())
        return false;
    // Applied directly instead of through EnterState: the controls of other states have to be
    // hidden before InitInstance shows the dialog.
    SetState(StateChecking);
    StartUpgradeCheck();
    return true;
}

void CMainDlg::postMessage(quint32 message, quint64 wParam, qint64 lParam) {
    // The queue owns the event and deletes it after delivery, so handlers must not keep a pointer
    // to it.
    QCoreApplication::postEvent(this, new MessageEvent(message, wParam, lParam));
}

void CMainDlg::customEvent(QEvent *event) {
    if (event->type() != MessageEvent::eventType())
        return QDialog::customEvent(event);
    // Messages that were still queued when WM_CLOSE was handled end here without effect.
    if (m_ended)
        return;
    const auto *message = static_cast<MessageEvent *>(event);
    // If events are delivered while CloseRunningKX waits, acting on them could start another step
    // in the middle of it, such as a second FinishUpdate. The values are copied because the event
    // itself does not outlive this call.
    if (m_closingKX) {
        m_heldMessages.append({message->message, message->wParam, message->lParam});
        return;
    }
    if (!preTranslateMessage(message->message, message->wParam, message->lParam))
        windowProc(message->message, message->wParam, message->lParam);
}

// Gets each message first: true means it is dealt with, false passes it on to windowProc.
bool CMainDlg::preTranslateMessage(quint32 message, quint64 wParam, qint64 lParam) {
    Q_UNUSED(wParam)
    Q_UNUSED(lParam)
    switch (message) {
    case MSG_REFRESH_STATE:
        // exchange reads and clears the flag in one step, so one request from OnSetupEnd restores
        // the window once, whichever of the two messages arrives first.
        if (m_restoreFromTray.exchange(false))
            RestoreFromTray();
        // The state is read now, not when the message was posted. If UpdateNow enters
        // StateInstalling and at once StateDiskFull for lack of space, two messages arrive and
        // both show the disk-full screen.
        SetState(state());
        return true;
    case MSG_SHOW_IN_TASKBAR:
        ShowInTaskbar();
        return true;
    case MSG_FINISH_UPDATE:
        if (m_restoreFromTray.exchange(false))
            RestoreFromTray();
        FinishUpdate();
        return true;
    case WM_SYSCOMMAND:
        // Whatever command came through the queue, it is taken as the taskbar's close.
        onTaskbarClose();
        return true;
    default:
        return false;
    }
}

qint64 CMainDlg::windowProc(quint32 message, quint64 wParam, qint64 lParam) {
    Q_UNUSED(wParam)
    switch (message) {
    case MSG_UPDATER_ACTIVATE:
        // The mode is tested before ShowInTaskbar below switches it to menu mode. A window
        // restored here is visible again, so it is also raised further down.
        if (m_inTray && m_mode.IsMenuMode())
            RestoreFromTray();
        if (m_mode.IsFirstRunMode()) {
            ShowInTaskbar();
            showNormal();
        }
        // Halvex asks the window forward but cannot raise another process's window itself.
        if (isVisible()) {
            raise();
            activateWindow();
            m_registration->window().raise();
        }
        return 0;
    // A process already in menu mode ignores this, so it does not start a copy of itself.
    case MSG_UPDATER_MENU_MODE:
        if (m_mode.IsFirstRunMode())
            RelaunchInMenuMode();
        return 0;
    case MSG_TRAY_NOTIFY:
        if (lParam == WM_LBUTTONUP)
            RestoreFromTray();
        return 0;
    case win::WM_CLOSE:
        // A question still open goes with the window.
        if (QWidget *popup = QApplication::activeModalWidget(); popup && popup != this)
            popup->close();
        // What the workers still report is dropped: the process ends with them.
        m_ended = true;
        // done emits finished, which ends the event loop in InitInstance. m_ended has to be set by
        // then, since a worker may still report afterwards.
        done(QDialog::Rejected);
        return 0;
    default:
        return 0;
    }
}

// Touches widgets and the timer, so it belongs on the dialog's thread; worker callbacks use
// EnterState. Entering StateDownloading again sets the bar back to 0 and restarts the timer, while
// every other state stops it.
void CMainDlg::SetState(UpdateState state) {
    m_state = state;
    ApplyStateScreen(state);
    if (state == StateDownloading) {
        m_progress->setValue(0);
        m_progressTimer.start();
    } else {
        m_progressTimer.stop();
    }
}

// The new state counts at once, for example for the test at the top of UpdateNow, while the screen
// follows when the message is handled. postEvent may be called from any thread, which is what lets
// the callbacks use this.
void CMainDlg::EnterState(UpdateState state) {
    m_state = state;
    postMessage(MSG_REFRESH_STATE);
}

void CMainDlg::StartUpgradeCheck() {
    m_getter.SetEntrust(this);
    // Counted before the request goes out, so that even an immediate answer finds its worker in
    // the count. Every path through OnUpdateInfoGot calls workerEnded once.
    workerStarted();
    m_getter.BuildUpgradeCheckUrl(m_mode.udid().toLocal8Bit(), m_mode.GetVersionInfo().toLocal8Bit());
}

void CMainDlg::OnUpdateInfoGot(bool ok) {
    if (m_ended)
        return workerEnded();
    if (!ok) {
        qDebug() << "[Update] the upgrade check failed:" << m_getter.lastError();
        if (showsOutcomes())
            EnterState(StateFailed);
        else
            CloseUpdater();
        workerEnded();
        return;
    }
    const QByteArray version = m_getter.GetVersion();
    m_versionFolder = QStringLiteral("V") + widen(version);
    // The paths must name the offered version before CheckLocalPackage is given them. UpdateNow
    // later asks IsPackageReady to decide between unpacking at once and downloading.
    const auto preparePackage = [this] {
        m_paths.SetUpdatePaths(m_versionFolder, widen(m_getter.GetPackageName()));
        m_mode.CheckLocalPackage(m_getter.GetMd5(), m_paths);
    };
    // A first run has four ends: no offer closes the program, a notice update at most notifies the
    // main program and closes, a forced update starts straight away, and any other offer is handed
    // to a new process in menu mode.
    if (m_mode.IsFirstRunMode()) {
        if (!m_getter.IsUpdateOffered()) {
            CloseUpdater();
        } else {
            preparePackage();
            m_mode.SetUpdateType(m_getter.GetUpdateType());
            if (m_mode.IsNoticeUpdate()) {
                if (m_mode.IsNewNoticeVersion(version))
                    m_mode.RecordNoticeVersion(true, version);
                if (m_mode.GetNotify())
                    PostUpgradeNotice();
                CloseUpdater();
            } else {
                m_mode.ClearNotifyIfKnown(version);
                if (m_mode.IsForcedUpdate()) {
                    UpdateNow();
                } else {
                    EnterState(StateOffered);
                    // Removes the window property: on the dialog's thread.
                    QMetaObject::invokeMethod(this, &CMainDlg::RelaunchInMenuMode, Qt::QueuedConnection);
                }
            }
        }
    } else if (m_mode.IsMenuMode()) {
        if (!m_getter.IsUpdateOffered()) {
            // Without an offer, a version that the service does not call the latest is shown as a
            // failure rather than as up to date.
            EnterState(m_getter.IsNotLatest() ? StateFailed : StateLatest);
        } else {
            if (!m_mode.IsNewNoticeVersion(version))
                m_mode.SetNotify(false);
            preparePackage();
            EnterState(StateOffered);
        }
    }
    // Called last on purpose: a forced update has by now counted its download or unpacking worker,
    // so the count does not drop to zero between the two steps. OnDownFileEnd keeps the same
    // order.
    workerEnded();
}

void CMainDlg::UpdateNow() {
    // One download or unpacking at a time: a second start would share the first one's file.
    if (state() == StateDownloading || state() == StateInstalling)
        return;
    if (m_mode.IsPackageReady()) {
        EnterState(StateInstalling);
        if (!CheckFreeSpaceMB(200))
            return diskFull();
        StartSetup();
    } else {
        // Entered before the work starts, so a second call is turned away by the test above. If
        // space is short, diskFull replaces the state right after.
        EnterState(StateDownloading);
        StartPackageDownload();
    }
}

void CMainDlg::StartPackageDownload() {
    if (!CheckFreeSpaceMB(300))
        return diskFull();
    // A file left by an earlier attempt is removed so that the new download does not meet old
    // content.
    if (FileHelpers::FileExists(m_paths.GetDownloadPath()))
        QFile::remove(m_paths.GetDownloadPath());
    m_downFile.SetEntrust(this);
    m_downFile.manger().Reset();
    workerStarted();
    m_downFile.Start(widen(m_getter.GetUrl()), m_paths.GetDownloadPath());
}

void CMainDlg::diskFull() {
    if (showsOutcomes())
        EnterState(StateDiskFull);
    else
        CloseUpdater();
}

// Counts whole units of 1,048,576 bytes and asks for more than mb of them: for 200, exactly
// 209,715,200 free bytes are refused and 210,763,776 (201 units) pass. Without a freeBytes
// function the value is -1 and the answer false. The sign is tested before the cast, which would
// turn -1 into a huge number.
bool CMainDlg::CheckFreeSpaceMB(unsigned mb) const {
    const qint64 free = m_env.freeBytes ? m_env.freeBytes(m_paths.GetExeFolder()) : -1;
    return free >= 0 && quint64(free) >> 20 > mb;
}

void CMainDlg::OnDownFileEnd(bool ok) {
    if (m_ended)
        return workerEnded();
    if (!ok)
        qDebug() << "[Update] the package download failed:" << m_downFile.lastError();
    // Only a completed transfer is hashed. The file moves to the package path after its MD5 has
    // matched, so a package there from this step has passed the check.
    if (ok && m_getter.GetMd5() == MD5OfFile(m_paths.GetDownloadPath())) {
        FileHelpers::CreateFolder(m_paths.GetVersionFolder());
        if (FileHelpers::FileExists(m_paths.GetPackagePath()))
            QFile::remove(m_paths.GetPackagePath());
        // A failed move shows as a failed unpacking: the archive is then missing.
        FileHelpers::MoveFileTo(m_paths.GetDownloadPath(), m_paths.GetPackagePath());
        EnterState(StateInstalling);
        if (CheckFreeSpaceMB(200))
            StartSetup();
        else
            diskFull();
    } else {
        // A package that fails its check is of no use to a later run: only a good one is kept.
        if (ok)
            QFile::remove(m_paths.GetDownloadPath());
        // ok is still true when the transfer succeeded but the MD5 differed, which gives
        // StatePackageFailed; a broken transfer gives StateFailed. Both screens offer the
        // reinstall button.
        if (showsOutcomes())
            EnterState(ok ? StatePackageFailed : StateFailed);
        else
            CloseUpdater();
    }
    workerEnded();
}

void CMainDlg::OnDownFileProgress(quint64, quint64, unsigned, float fraction) {
    // The fraction is cut, not rounded: 0.256 shows 25 and 0.999 shows 99, so 100 appears only at
    // the full size.
    m_progress->setValue(int(double(fraction) * 100));
    ComposeScreen(state());
}

void CMainDlg::StartSetup() {
    // The assignment destroys the Setup of an earlier attempt, so that one must have ended. The
    // new one is kept as a member because OnSetupEnd reads its lastError.
    m_setup = std::make_unique<Setup>(m_paths);
    workerStarted();
    m_setup->StartSetup(this);
}

void CMainDlg::OnSetupEnd(bool ok) {
    if (m_ended)
        return workerEnded();
    // Back from the tray before the outcome is shown (or the finish step hides the window).
    if (m_inTray && m_mode.IsMenuMode())
        m_restoreFromTray = true;
    // Both branches post a message whose handler reads m_restoreFromTray, so the flag has to be
    // set before this point.
    if (ok) {
        // Done only after a successful unpacking; a failed one leaves the older version folders as
        // they were.
        RemoveOldVersionFolders(m_paths, m_mode.GetVersionInfo(), widen(m_getter.GetVersion()));
        postMessage(MSG_FINISH_UPDATE);
    } else {
        qDebug() << "[Update] unpacking failed:" << m_setup->lastError();
        EnterState(StatePackageFailed);
    }
    workerEnded();
}

void CMainDlg::CloseRunningKX() {
    m_closingKX = true;
    CloseProcess(m_env.closeTiming).CloseAllByName(MainProgram);
    m_closingKX = false;
    // Held messages rejoin the queue in the order they arrived. exchange empties the list first,
    // so none is posted twice if the program is closed again later.
    for (const HeldMessage &held : std::exchange(m_heldMessages, {}))
        postMessage(held.message, held.wParam, held.lParam);
}

void CMainDlg::PostUpgradeNotice() {
    // A pid of 0 means that the main program is not running, and no notice is posted.
    if (const qint64 pid = CloseProcess::FindProcessByName(MainProgram, true))
        CloseProcess(m_env.closeTiming).PostToProcessWindows(pid, MSG_UPGRADE_NOTICE);
}

// Posting lets worker callbacks call this as well, and messages already in the queue are handled
// before the close.
void CMainDlg::CloseUpdater() {
    postMessage(win::WM_CLOSE);
}

bool CMainDlg::StartMainProgram(const QString &path) {
    return win::startDetached(path, {QStringLiteral("--callbyupdate")}) != 0;
}

void CMainDlg::RelaunchInMenuMode() {
    // Removed before the new process starts, so that it does not find the property still set on
    // this window.
    m_registration->window().removeProperty(QStringLiteral("Update"));
    win::startDetached(m_paths.GetExeFolder() + QStringLiteral("/KX_Update.exe"),
                       {QStringLiteral("-MeunOpenRun"), QStringLiteral("-VersionInfo:") + m_mode.GetVersionInfo(),
                        QStringLiteral("-UDID:") + m_mode.udid()});
    CloseUpdater();
}

// The order matters: the main program may have been started again since OnInitDialog, so it is
// closed once more before its new version starts. A failed registry write is only logged and does
// not keep the program from starting.
void CMainDlg::FinishUpdate() {
    hide();
    CloseRunningKX();
    RegKeyHelp key;
    if (key.Open(win::Hive::LocalMachine, RegKeyHelp::ProductUninstallKey))
        key.Write("DisplayVersion", m_getter.GetVersion() + '\0', win::RegType::String);
    else
        qDebug() << "[Update] DisplayVersion not written:" << key.lastError();
    if (!StartMainProgram(m_paths.GetExeFolder() + QLatin1Char('/') + MainProgram))
        qDebug() << "[Update] cannot start" << MainProgram;
    CloseUpdater();
}

// The dialog has to implement this to act as the browser's help object, but it makes no use of the
// loaded HTML.
void CMainDlg::documentLoaded(const QString &, bool) {}

// The window, its screens and the tray.

namespace {

// A rectangle given by its left, top, right and bottom edges (right and bottom outside).
QRect edges(int left, int top, int right, int bottom) {
    // QRect takes a size, not a second corner: edges(531, 332, 696, 380) becomes 165 by 48 pixels
    // at (531, 332).
    return QRect(left, top, right - left, bottom - top);
}

} // namespace

CSkinGdipButton *CMainDlg::createButton(const QString &id, const QRect &rect, int image) {
    auto *button = new CSkinGdipButton(this);
    button->setObjectName(id);
    button->setGeometry(rect);
    button->loadSkin(image);
    return button;
}

bool CMainDlg::setUpWindow() {
    // The icon is optional and its failure is passed over; only a missing background makes this
    // method return false.
    SkinPngImage icon;
    if (icon.load(TrayIconId, QStringLiteral("icon")))
        setWindowIcon(QIcon(QPixmap::fromImage(icon.image())));
    m_shadow.create(this);
    m_shadow.setSize(10);
    m_shadow.setSharpness(20);
    m_shadow.setDarkness(100);
    m_shadow.setPosition(0, 0);
    m_shadow.setColor(QColor(63, 63, 63));
    // The picture's size, and a pixel wider.
    setFixedSize(721, 420);
    if (!m_screen.loadBackground())
        return false;

    // With a width of 721 the close button covers columns 691 to 721, the last one just outside
    // the window, and the minimise button covers 660 to 690 beside it.
    const int w = width();
    m_closeButton = createButton(QStringLiteral("2001"), edges(w - 30, 0, w + 1, 31), 5000);
    m_minimiseButton = createButton(QStringLiteral("2000"), edges(w - 61, 0, w - 30, 31), 5001);
    m_browser = new CHtmlBrower(true, this, this);
    m_browser->setObjectName(QStringLiteral("3010"));
    m_browser->setGeometry(edges(252, 162, 683, 282));
    // No address is stored yet, so nothing loads now; from here on setAddress loads at once.
    m_browser->setNavigate(true);
    m_updateNowButton = createButton(QStringLiteral("2007"), edges(531, 332, 696, 380), 5013);
    m_laterButton = createButton(QStringLiteral("6012"), edges(641, 390, 702, 409), 5027);
    m_toTrayButton = createButton(QStringLiteral("6014"), edges(610, 378, 710, 420), 5028);
    m_dots = new ShowButton(this);
    m_dots->setObjectName(QStringLiteral("6015"));
    m_dots->setGeometry(edges(456, 154, 478, 158));
    m_dots->loadSkin(5002);
    // Shares its rectangle with the update button. The two do not overlap on screen because no
    // state shows both.
    m_reinstallButton = createButton(QStringLiteral("2009"), edges(531, 332, 696, 380), 6016);
    m_progress = new CNewProgress(this);
    m_progress->setObjectName(QStringLiteral("6013"));
    m_progress->setGeometry(edges(320, 225, 674, 230));
    m_progress->setRange(0, 100);

    connect(m_closeButton, &QAbstractButton::clicked, this,
            [this] { closeRequest(QStringLiteral("更新还未完成，确定要取消更新吗?")); });
    connect(m_laterButton, &QAbstractButton::clicked, this,
            [this] { closeRequest(QStringLiteral("更新还未完成，确定要取消更新吗?")); });
    connect(m_minimiseButton, &QAbstractButton::clicked, this, &CMainDlg::onMinimise);
    connect(m_updateNowButton, &QAbstractButton::clicked, this, &CMainDlg::onUpdateNow);
    connect(m_reinstallButton, &QAbstractButton::clicked, this, &CMainDlg::onReinstall);
    connect(m_toTrayButton, &QAbstractButton::clicked, this, &CMainDlg::HideToTray);
    // Pressing anywhere else on the window drags it.
    new WindowDrag(this, [](const QPoint &) { return true; });

    m_screen.prepareBackBuffer();
    // Created after setWindowIcon above, because it takes its picture from windowIcon().
    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_tray->setToolTip(QStringLiteral("点击恢复"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A single and a double click both count as the left button and restore the window; any
        // other activation arrives as WM_RBUTTONUP, which windowProc ignores.
        const bool left = reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick;
        postMessage(MSG_TRAY_NOTIFY, TrayIconId, left ? WM_LBUTTONUP : WM_RBUTTONUP);
    });
    return true;
}

// The close and minimise buttons are left out, so they stay usable in every state.
void CMainDlg::hideStateControls() {
    const std::initializer_list<QWidget *> controls{m_updateNowButton, m_laterButton, m_progress,       m_toTrayButton,
                                                    m_browser,         m_dots,        m_reinstallButton};
    for (QWidget *control : controls)
        control->hide();
}

void CMainDlg::ApplyStateScreen(UpdateState state) {
    hideStateControls();
    switch (state) {
    case StateOffered: {
        const QString explain = widen(m_getter.GetExplain());
        // Tested here although the browser filters too: a refused address would leave an empty
        // pane on the screen.
        if (!explain.isEmpty() && CHtmlBrower::isWebAddress(QUrl(explain))) {
            m_browser->setAddress(explain);
            m_browser->show();
        }
        m_updateNowButton->show();
        m_laterButton->show();
        break;
    }
    case StateDownloading:
        m_progress->show();
        m_toTrayButton->show();
        m_dots->show();
        break;
    case StateFailed:
    case StatePackageFailed:
        m_reinstallButton->show();
        break;
    // States such as StateChecking, StateInstalling and StateLatest show no controls of their own,
    // only the composed picture.
    default:
        break;
    }
    ComposeScreen(state);
}

// Draws the picture ahead of time and requests a repaint; paintEvent then only copies it. A
// negative bar value counts as 0.
void CMainDlg::ComposeScreen(UpdateState state) {
    m_screen.compose(state, m_progress->value() < 0 ? 0 : m_progress->value(), size());
    update();
}

void CMainDlg::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    m_screen.paint(painter, size());
}

void CMainDlg::onProgressTick() {
    m_downFile.manger().OnTimer();
    m_dots->advanceFrame();
}

void CMainDlg::keyPressEvent(QKeyEvent *event) {
    // Neither Enter nor Escape ends the window.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CMainDlg::closeEvent(QCloseEvent *event) {
    // The window manager's or the taskbar's close; the dialog ends only through CloseUpdater.
    event->ignore();
    onTaskbarClose();
}

void CMainDlg::onTaskbarClose() {
    ComposeScreen(state());
    // A minimised window is brought back instead of closed, so the first close from the taskbar
    // only shows it and the next one may ask.
    if (isMinimized())
        showNormal();
    else
        closeRequest(QStringLiteral("更新还没有完成，确定要取消更新吗?"));
}

void CMainDlg::closeRequest(const QString &question) {
    if (state() == StateDownloading || state() == StateInstalling) {
        CMessBox box(this);
        // The download or unpacking is not paused while the question is open. Any answer other
        // than 1 leaves it running.
        if (box.showMessage(question, 0x41) == 1)
            CloseUpdater();
        return;
    }
    CloseUpdater();
}

void CMainDlg::onMinimise() {
    // HideToTray falls back to minimising when there is no tray, so the button has an effect
    // either way.
    if (state() == StateDownloading)
        HideToTray();
    else
        showMinimized();
}

void CMainDlg::onUpdateNow() {
    // A click queued behind this one finds no button; the new state's screen follows.
    hideStateControls();
    UpdateNow();
}

void CMainDlg::onReinstall() {
    m_state = StateChecking;
    hideStateControls();
    ComposeScreen(StateChecking);
    // A retry starts over with the check instead of the failed step, so version, address and MD5
    // are requested anew and OnUpdateInfoGot chooses the next state.
    StartUpgradeCheck();
}

void CMainDlg::centreOnScreen() {
    // The available area leaves out panels and taskbars. On a free area of 1920 by 1080 at the
    // origin, its centre (959, 539) minus the window's (360, 209) puts the corner at (599, 330).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void CMainDlg::HideToTray() {
    // Without a tray there would be no way back to a hidden window.
    if (!m_env.trayAvailable || !m_env.trayAvailable())
        return showMinimized();
    m_shadow.setStatus(CWndShadow::Enabled);
    m_tray->show();
    hide();
    // Set only when the window really went to the tray; the minimised fallback above leaves it
    // false, so nothing later tries to restore from a tray icon that was not shown.
    m_inTray = true;
}

void CMainDlg::RestoreFromTray() {
    m_tray->hide();
    // The window comes back in the middle of the screen, not where it was when hidden.
    centreOnScreen();
    show();
    raise();
    activateWindow();
    m_inTray = false;
}

void CMainDlg::ShowInTaskbar() {
    // From here on the menu-mode branches apply, among them the return from the tray in OnSetupEnd
    // and windowProc.
    m_mode.SwitchToMenuMode();
    setWindowOpacity(1.0);
    m_shadow.setStatus(m_shadow.status() | CWndShadow::ShadowVisible);
    m_shadow.show(this);
    // Queued so that it runs after the current message is finished, including the showNormal that
    // windowProc calls next.
    QMetaObject::invokeMethod(
        this, [this] { m_shadow.exitSizeMove(); }, Qt::QueuedConnection);
}
