/*
 * Runs the installer's wizard: tab pages 0 and 1 come before the install, 2 shows its progress and
 * 3 is the last. Two threads work beside the window, the channel game lookup from initWindow() and
 * the worker from StartInstall(); both reach it through its handle, and handleMessage() takes up
 * what they post or send. The progress bar follows a timer and does not measure the worker. Once
 * m_quitting is set the worker raises no more boxes, and the window is not destroyed before both
 * threads have ended.
 */
#include "CInstallationFrameWnd.h"

#include "CMessageBoxFrameWnd.h"
#include "ChannelGameLookup.h"
#include "InstallWorker.h"
#include "InstallerMessages.h"

#include <Collector.h>
#include <skin/Button.h>
#include <skin/Containers.h>
#include <skin/Label.h>
#include <win/DeploymentSettings.h>
#include <win/Shell.h>
#include <win/WindowDirectory.h>

#include <QEventLoop>
#include <QFileDialog>
#include <QThread>

namespace {

// Private: a message box asked for by another thread (wParam font, lParam cancel, data text).
constexpr quint32 kMessageBoxRequest = win::WM_USER + 0x101;
// The rows of logo.png that hold the product mark; the name lies below them.
constexpr int kLogoMarkRows = 60;

const QString kBoxTitle = QStringLiteral("Kestrix助手提示弹窗");
const QString kQuitQuestion = QStringLiteral("确定要退出Kestrix助手安装程序？");

QString defaultPicker(QWidget *owner) {
    return QFileDialog::getExistingDirectory(owner, QStringLiteral("选择程序安装目录"));
}

} // namespace

// The worker's view of the window: everything goes through the window's handle, so nothing
// here touches a widget from the worker's thread, and nothing waits for a window that is gone.
class CInstallationFrameWnd::WorkerBridge : public InstallWorkerHost {
public:
    // Holds a reference to the window's own flag, so the bridge must not outlive the window.
    WorkerBridge(skin::SkinWindowHandle handle, const std::atomic<bool> &quitting)
        : m_handle(std::move(handle)), m_quitting(quitting) {}

    void setOverText(const QString &text) override {
        // The text is captured by value because the lambda is carried over to the window's thread.
        m_handle.invoke([text](skin::SkinWindow &w) { static_cast<CInstallationFrameWnd &>(w).m_over->setText(text); });
    }
    void showNotice(const QString &text) override {
        // Once the user has chosen to quit, the window only waits for the worker: no more boxes.
        if (!m_quitting)
            m_handle.send(skin::SkinMessage{kMessageBoxRequest, 3, 0, text});
    }
    void closeWindow(int result) override {
        m_handle.invoke([result](skin::SkinWindow &w) { w.closeWindow(result); });
    }

private:
    skin::SkinWindowHandle m_handle;
    const std::atomic<bool> &m_quitting;
};

// The base class is initialised before m_env, so skinZip is read while environment still holds it;
// the move comes after.
CInstallationFrameWnd::CInstallationFrameWnd(InstallerEnvironment environment)
    : skin::SkinWindow(environment.skinZip, QStringLiteral("main.xml"), QStringLiteral("InstallationMainWnd")),
      m_env(std::move(environment)) {
    if (!m_env.pickFolder)
        m_env.pickFolder = defaultPicker;
}

CInstallationFrameWnd::~CInstallationFrameWnd() {
    // The threads may be waiting for this window: cut them off before waiting for them.
    detachHandle();
    if (m_lookup)
        m_lookup->cancel();
    // The threads use raw pointers to m_lookup and m_bridge. Members are destroyed only after this
    // body, so waiting here keeps both objects alive for as long as a thread may use them.
    for (QThread *thread : {m_lookupThread, m_workerThread}) {
        if (thread) {
            thread->wait();
            delete thread;
        }
    }
}

int CInstallationFrameWnd::currentPage() const {
    return m_tab ? m_tab->currentIndex() : -1;
}

bool CInstallationFrameWnd::isWorkerRunning() const {
    return m_workerThread && !m_workerThread->isFinished();
}

// The exit code is looked at only after the thread has ended, when run() has stored it; while the
// worker is busy the answer is false.
bool CInstallationFrameWnd::installFailed() const {
    return m_workerThread && m_workerThread->isFinished() && *m_workerExitCode != 0;
}

void CInstallationFrameWnd::notify(const skin::SkinNotify &n) {
    if (n.type == QLatin1String("windowinit"))
        initWindow();
    else if (n.type == QLatin1String("click") && n.sender)
        onClick(n.sender->name());
}

void CInstallationFrameWnd::initWindow() {
    startLookup();
    m_tab = findControl<skin::TabLayout>(QStringLiteral("tab_page"));
    m_setupPath = findControl<skin::Edit>(QStringLiteral("setup_path"));
    m_terms = findControl<skin::Option>(QStringLiteral("checkbox_terms"));
    m_shortcut = findControl<skin::Option>(QStringLiteral("checkbox_shortcut"));
    m_quickStart = findControl<skin::Option>(QStringLiteral("checkbox_quickstart"));
    m_process = findControl<skin::Button>(QStringLiteral("process"));
    m_progressText = findControl<skin::Label>(QStringLiteral("progress_text"));
    m_over = findControl<skin::Label>(QStringLiteral("over"));
    m_icon = findControl(QStringLiteral("icon"));
    m_game = findControl<skin::Label>(QStringLiteral("game"));
    // With one control missing the window closes, which lets StartInstall() and the timer code use
    // the pointers unchecked. The lookup is already running by then, hence the null checks in
    // handleMessage() and showGameName().
    if (!m_tab || !m_setupPath || !m_terms || !m_shortcut || !m_quickStart || !m_process || !m_progressText ||
        !m_over || !m_icon || !m_game) {
        qCritical("the installer skin lacks controls the window needs");
        closeWindow(0);
        return;
    }
    // Set now, though it belongs to the last page: it stays there unless the worker puts its
    // failure text in its place.
    m_over->setText(QStringLiteral("正在启动..."));
    // m_installRoot is the folder above the one shown: a root of D:/Apps is displayed with
    // KXshouyou below it. The install uses m_installRoot, not the text of the edit, so both have
    // to be changed together.
    m_installRoot = InstallPathRules::defaultInstallRoot(m_env.freeBytes);
    m_setupPath->setText(InstallPathRules::programFolder(m_installRoot));
    centerWindow();
    m_quickInstall = true;
    m_progressValue = 0;
}

void CInstallationFrameWnd::startLookup() {
    // The receivers capture the handle and not this, as they are called on the lookup's thread. A
    // name arrives with wParam 1 and an icon with lParam 1, which is how handleMessage() tells
    // them apart.
    const skin::SkinWindowHandle window = handle();
    ChannelGameLookup::Receiver receiver;
    receiver.nameFound = [window](const QByteArray &name) {
        window.post(skin::SkinMessage{MSG_CHANNEL_GAME_INFO, 1, 0, name});
    };
    receiver.iconSaved = [window](const QString &path) {
        window.send(skin::SkinMessage{MSG_CHANNEL_GAME_INFO, 0, 1, path});
    };
    m_lookup = std::make_unique<ChannelGameLookup>(m_env.channelId, std::move(receiver));
    ChannelGameLookup *lookup = m_lookup.get();
    m_lookupThread = QThread::create([lookup] { lookup->run(); });
    m_lookupThread->start();
}

void CInstallationFrameWnd::onClick(const QString &name) {
    // The title row repeats on every page, so its buttons are known by name.
    if (name == QLatin1String("min_btn")) {
        showMinimized();
    } else if (name == QLatin1String("close_btn")) {
        // After a failure there is nothing left to ask about.
        if (installFailed()) {
            closeWindow(1);
            return;
        }
        // On the last page the button does nothing unless the install has failed, so the failure
        // test has to stay above this one.
        if (currentPage() == 3 || !askToQuit())
            return;
        // The window only goes out of sight while the worker is busy; the finished handler set up
        // in StartInstall() closes it later.
        hide();
        if (isWorkerRunning())
            m_closeWhenWorkerEnds = true;
        else
            closeWindow(1);
    } else if (name == QLatin1String("userbtn")) {
        m_tab->selectItem(1);
    } else if (name == QLatin1String("cancelbtn")) {
        m_tab->selectItem(0);
    } else if (name == QLatin1String("setupbtn")) {
        m_quickInstall = false;
        StartInstall();
    } else if (name == QLatin1String("quicksetupbtn")) {
        m_quickInstall = true;
        StartInstall();
    } else if (name == QLatin1String("logo_1")) {
        const QString home = win::DeploymentSettings::value(QStringLiteral("HomePage"));
        if (!home.isEmpty())
            win::openDocument(home);
    } else if (name == QLatin1String("changePathbtn")) {
        changeInstallRoot();
    }
}

bool CInstallationFrameWnd::askToQuit() {
    // Only 1 counts as yes. When the box cannot be created or another one is open the answer is 0,
    // and the wizard goes on.
    if (ShowMessageBox(kQuitQuestion, 4, true) != 1)
        return false;
    // Set after the confirmation and before the window hides; otherwise the worker could bring up
    // a notice over a wizard the user has already left.
    m_quitting = true;
    return true;
}

void CInstallationFrameWnd::changeInstallRoot() {
    const QString picked = m_env.pickFolder(this);
    if (picked.isEmpty())
        return;
    // The limit applies to the path with the program folder added, so a pick of 50 characters
    // without a trailing slash counts as 60. m_installRoot changes only after the test, and a
    // refused pick leaves the former root in use.
    const QString shown = InstallPathRules::programFolder(picked);
    if (shown.size() > InstallPathRules::MaxDisplayPathLength) {
        ShowNotice(QStringLiteral("安装目录过长，请重新选择后再试！"));
        return;
    }
    m_installRoot = picked;
    m_setupPath->setText(shown);
}

bool CInstallationFrameWnd::StartInstall() {
    if (!m_terms->isSelected()) {
        ShowNotice(QStringLiteral("请选中\"我同意《Kestrix助手用户协议》\"选项后，再进行安装！"));
        m_tab->selectItem(0);
        return false;
    }
    // Tested when the install starts, so that the default root goes through the same check as a
    // picked one.
    const InstallPathRules::RootCheck check = InstallPathRules::checkInstallRoot(m_installRoot, m_env.freeBytes);
    if (check != InstallPathRules::RootCheck::Ok) {
        ShowNotice(InstallPathRules::message(check));
        return false;
    }
    m_tab->selectItem(2);
    m_game->setVisible(false);
    // Ten ticks fill the bar and the eleventh opens the last page: an interval of 20 makes that
    // 220 in all, one of 100 makes it 1100.
    setTimer(ProgressTimerId, m_quickInstall ? 20 : 100);
    collectorEvent("install_start");

    // The controls are read here, on the window's thread. The worker gets plain values, so it
    // needs no widget and later changes do not reach it.
    InstallOptions options;
    options.installRoot = m_installRoot;
    options.desktopLink = m_shortcut->isSelected();
    options.quickLaunchLink = m_quickStart->isSelected();
    options.channelId = m_env.channelId;
    options.payload = m_env.payload;
    m_bridge = std::make_unique<WorkerBridge>(handle(), m_quitting);
    WorkerBridge *bridge = m_bridge.get();
    // The lambda holds its own share of the exit code, so storing the result does not go through a
    // member of the window.
    std::shared_ptr<std::atomic<int>> exitCode = m_workerExitCode;
    m_workerThread =
        QThread::create([options, bridge, exitCode] { *exitCode = InstallWorker(options, *bridge).run(); });
    // Connected before start(), so that a very short run is not missed. With this as the context
    // the lambda runs on the window's thread, where closeWindow() may be called.
    connect(m_workerThread, &QThread::finished, this, [this] {
        if (m_closeWhenWorkerEnds)
            closeWindow(1);
    });
    m_workerThread->start();
    return true;
}

void CInstallationFrameWnd::waitForWorker() {
    if (!m_workerThread)
        return;
    // The modal loop is over by now, so a notice from the worker would only hold up the end.
    m_quitting = true;
    // An event loop and not QThread::wait(): the worker may be waiting for the window to handle a
    // message, and a blocked thread would leave both waiting for each other. Connecting before
    // isFinished() is asked covers a worker that ends between the two lines, as its queued quit()
    // then ends exec().
    QEventLoop loop;
    connect(m_workerThread, &QThread::finished, &loop, &QEventLoop::quit);
    if (!m_workerThread->isFinished())
        loop.exec();
}

void CInstallationFrameWnd::onTimer(int id) {
    if (id != ProgressTimerId)
        return;
    // The values 10 to 100 each draw a frame; 110 draws nothing and moves on to the last page.
    m_progressValue += 10;
    if (m_progressValue > 100) {
        m_tab->selectItem(3);
        stopTimer(ProgressTimerId);
        return;
    }
    setProgressFrame();
}

void CInstallationFrameWnd::setProgressFrame() {
    // The frames lie side by side in the picture. At 30 percent with w = 100, frame is 3 and the
    // source 200,0,300,100, so each frame is as high as it is wide. A value of 0 would give a left
    // edge of -w, but onTimer() adds 10 before the first call.
    const int frame = int(m_progressValue / 10);
    const int w = m_process->pos().width();
    m_process->setBkImage(
        QStringLiteral("file='processbar.png' source='%1,0,%2,%3'").arg((frame - 1) * w).arg(frame * w).arg(w));
    m_progressText->setText(QStringLiteral("%1%").arg(m_progressValue));
}

std::optional<qint64> CInstallationFrameWnd::handleMessage(const skin::SkinMessage &message) {
    // The returned value is what send() hands back to the thread that asked; an empty optional
    // marks a message this window does not know.
    if (message.id == kMessageBoxRequest)
        return ShowMessageBox(message.data.toString(), int(message.wParam), message.lParam != 0);
    if (message.id != MSG_CHANNEL_GAME_INFO)
        return std::nullopt;
    if (message.wParam != 0)
        showGameName(message.data.toByteArray());
    else if (message.lParam != 0 && m_icon)
        showGameIcon(message.data.toString());
    return 0;
}

void CInstallationFrameWnd::showGameIcon(const QString &path) {
    m_icon->setBkImage(path);
    // The game's icon takes the product mark's place (the logo's top rows); an icon with
    // see-through edges must not show the mark around it, so only the name stays.
    if (auto *logo = findControl(QStringLiteral("logo_1")))
        logo->setAttribute(
            QStringLiteral("normalimage"),
            QStringLiteral("file='logo.png' source='0,%1,191,106' dest='0,%1,191,106'").arg(kLogoMarkRows));
}

void CInstallationFrameWnd::showGameName(const QByteArray &utf8Name) {
    // Once the install runs, the name has no place any more.
    if (!m_game || (currentPage() != 0 && currentPage() != 1))
        return;
    // A name of 12 characters is shown as its first 10 and three dots; one of exactly 10 stays
    // whole.
    QString name = QString::fromUtf8(utf8Name).left(15);
    if (name.size() > 10)
        name = name.left(10) + QStringLiteral("...");
    m_game->setText(name);
    m_game->setVisible(true);
}

// An empty optional keeps the window open, a number closes it with that result. Unlike the close
// button this does not wait for a busy worker: main() does so with waitForWorker() after
// showModal().
std::optional<int> CInstallationFrameWnd::onSystemClose() {
    if (installFailed())
        return 1;
    // Brought back first, so that the question does not appear over a minimized window.
    if (isMinimized())
        showNormal();
    if (!askToQuit())
        return std::nullopt;
    return 1;
}

int CInstallationFrameWnd::ShowMessageBox(const QString &text, int fontIndex, bool showCancel) {
    // A call from another thread is sent to the window, where handleMessage() calls this method
    // again on the right thread. If the window gives no answer the result is 0, the same as for a
    // box that was not confirmed.
    if (QThread::currentThread() != thread())
        return int(
            handle().send(skin::SkinMessage{kMessageBoxRequest, quint64(fontIndex), showCancel, text}).value_or(0));
    // One box at a time: a request that comes while a box with this title is open gets 0 at once
    // and its text is not shown.
    if (win::WindowDirectory::findByTitle(kBoxTitle))
        return 0;
    CMessageBoxFrameWnd box(m_env.skinZip, this);
    if (!box.create(kBoxTitle)) {
        qWarning("message box: %s", qPrintable(box.error()));
        return 0;
    }
    box.setMessage(text, fontIndex, showCancel);
    return box.showModal();
}
