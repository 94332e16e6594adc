/*
 * Runs the uninstall window and the two threads behind it. StartUninstall() checks the conditions,
 * switches to the progress page and starts both threads with a shared Run: one sends the feedback
 * and animates the ring, the other removes the product. They reach the window through its handle's
 * invoke(), and Run carries the stop, the end of the removal and its outcome. On success the
 * feedback thread brings up the last page; on failure the removal thread stops it and returns to
 * the first page. waitForWorkers() has to finish before removalDone() gives the final answer.
 */
#include "CUninstallFrameWnd.h"

#include "CCircleProgressUI.h"
#include "FeedbackRequest.h"
#include "RemovalWorker.h"
#include "StartChecks.h"
#include "UninstallerTexts.h"

#include <Collector.h>
#include <ForeignDestroyWatch.h>
#include <skin/Button.h>
#include <win/DeploymentSettings.h>

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace {
constexpr int kProgressSteps = 100;
constexpr int kLoadingFrames = 3;
constexpr int kLoadingFrameWidth = 22;
constexpr int kFrameButtonsRoom = 160; // a frame's icon and buttons beside its title
} // namespace

// What the two workers of one start share. The feedback worker may be stopped (by the removal
// worker when the emulator's removal fails, or by the window going) and then shows nothing more.
struct CUninstallFrameWnd::Run {
    // Guards stopped, removalEnded and workersLeft; changed is signalled when one of the first two
    // is set. The atomics are read without it.
    std::mutex lock;
    std::condition_variable changed;
    bool stopped = false;
    bool removalEnded = false;
    // One for each thread of a start; a thread counts itself off as its last step.
    int workersLeft = 2;
    std::atomic<bool> cancelRequest{false};
    std::atomic<bool> removalDone{false};

    void stop() {
        std::lock_guard<std::mutex> guard(lock);
        stopped = true;
        cancelRequest = true;
        changed.notify_all();
    }
    bool isStopped() {
        std::lock_guard<std::mutex> guard(lock);
        return stopped;
    }
    // False when stopped meanwhile.
    bool sleep(int ms) {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate keeps other wake-ups, such as the one from endRemoval(), from cutting the
        // pause short.
        changed.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stopped; });
        return !stopped;
    }
    // Until the removal worker has ended; false when stopped.
    bool waitForRemoval() {
        std::unique_lock<std::mutex> guard(lock);
        // A stop wins over an ended removal, so a failed run never gets to the success page.
        changed.wait(guard, [this] { return stopped || removalEnded; });
        return !stopped;
    }
    void endRemoval() {
        std::lock_guard<std::mutex> guard(lock);
        removalEnded = true;
        changed.notify_all();
    }
    void workerEnded() {
        std::lock_guard<std::mutex> guard(lock);
        --workersLeft;
    }
    bool workersRunning() {
        std::lock_guard<std::mutex> guard(lock);
        return workersLeft > 0;
    }
};

// The base class is initialised first, so skinZip is read before environment is moved into m_env.
CUninstallFrameWnd::CUninstallFrameWnd(UninstallEnvironment environment)
    : SkinWindow(environment.skinZip, QStringLiteral("main.xml"), QStringLiteral("UnstallMainWnd")),
      m_env(std::move(environment)) {}

CUninstallFrameWnd::~CUninstallFrameWnd() {
    // The workers' calls on the window fail from here on, so nothing they wait for needs it.
    detachHandle();
    if (m_run)
        m_run->stop();
    // A std::thread must be joined before it is destroyed. stop() does not interrupt
    // RemovalWorker, so this lasts until a removal in progress has finished.
    joinWorkers();
}

QString CUninstallFrameWnd::programPath() const {
    return m_env.programPath.isEmpty() ? QCoreApplication::applicationFilePath() : m_env.programPath;
}

QString CUninstallFrameWnd::programFolder() const {
    const QString path = programPath();
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

skin::Control *CUninstallFrameWnd::createControl(const QString &tag) {
    if (tag == QLatin1String("CirPress"))
        return new skin::CCircleProgressUI;
    return nullptr;
}

void CUninstallFrameWnd::notify(const skin::SkinNotify &n) {
    const QString sender = n.sender ? n.sender->name() : QString();
    if (sender == QLatin1String("closebtn")) {
        // Nothing closes the window while the removal runs.
        if (progressShown())
            return;
    }
    if (n.type == QLatin1String("windowinit"))
        initWindow();
    else if (n.type == QLatin1String("click") && sender == QLatin1String("unstall_btn"))
        StartUninstall();
    defaultNotify(n);
}

std::optional<int> CUninstallFrameWnd::onSystemClose() {
    if (progressShown())
        return std::nullopt;
    return SkinWindow::onSystemClose();
}

void CUninstallFrameWnd::initWindow() {
    for (int i = 0; i < 5; ++i)
        m_reasons[i] = findControl<skin::Option>(QString::number(i));
    m_setupPage = findControl(QStringLiteral("page_quick_setup"));
    m_circle = findControl<skin::CCircleProgressUI>(QStringLiteral("CirPress"));
    if (m_circle)
        m_circle->UpdateCircleRect();
    m_loading = findControl(QStringLiteral("loading"));
    m_progressPage = findControl(QStringLiteral("page_quick_1"));
    m_successPage = findControl(QStringLiteral("page_ok"));
    if (m_progressPage)
        m_progressPage->setVisible(false);
    if (m_successPage)
        m_successPage->setVisible(false);
    centerWindow();
}

skin::Option *CUninstallFrameWnd::selectedReason() const {
    for (skin::Option *reason : m_reasons) {
        if (reason && reason->isSelected())
            return reason;
    }
    return nullptr;
}

QString CUninstallFrameWnd::SelectedReasonText() const {
    const skin::Option *reason = selectedReason();
    return reason ? reason->text() : QString();
}

bool CUninstallFrameWnd::removalDone() const {
    return m_run && m_run->removalDone;
}

bool CUninstallFrameWnd::progressShown() const {
    // Doubles as the busy flag: the close button and a system close are held back while the page
    // is visible, and showSuccessPage() and showRemovalFailure() end that by hiding it.
    return m_progressPage && m_progressPage->isVisible();
}

bool CUninstallFrameWnd::StartUninstall() {
    // Once per run: only a run stopped by the emulator's failure may be started again.
    if (m_run && !m_run->isStopped())
        return false;
    const QString refusal = StartRefusal(selectedReason() != nullptr, programFolder(), m_env.isProcessRunning);
    if (!refusal.isEmpty()) {
        showMessage(refusal);
        return false;
    }
    collectorEvent("uninstall_start");
    if (m_setupPage)
        m_setupPage->setVisible(false);
    if (m_progressPage)
        m_progressPage->setVisible(true);

    // Read now: the removal deletes the program folder's deployment.ini while the request waits.
    const QString host = win::DeploymentSettings::value(QStringLiteral("FeedbackHost"),
                                                        win::DeploymentSettings::value(QStringLiteral("ServiceHost")));
    const QString address = FeedbackRequest::address(host, SelectedReasonText());
    // Threads of a failed earlier run may not have been joined yet, and assigning to a joinable
    // std::thread would terminate the process.
    joinWorkers();
    m_run = std::make_shared<Run>();
    m_feedbackThread = std::thread(FeedbackWorker, handle(), m_run, address, m_env.progressStepMs);
    m_removalThread = std::thread(RemovalThread, handle(), m_run, programFolder(), programPath());
    return true;
}

void CUninstallFrameWnd::FeedbackWorker(skin::SkinWindowHandle window, std::shared_ptr<Run> run, QString address,
                                        int stepMs) {
    // The result is not looked at, so a failed report does not prevent the animation. The flag is
    // the one stop() sets to cancel the request.
    HttpGetText(address, &run->cancelRequest);
    int frame = 0;
    // Runs the values 0 to 99, so the ring rests at 99% until the removal has ended.
    for (int i = 0; i < kProgressSteps && run->sleep(stepMs); ++i) {
        window.invoke([run, i, frame](skin::SkinWindow &w) {
            // Asked again on the window's side, because the run may be stopped between the posting
            // and the call.
            if (!run->isStopped())
                static_cast<CUninstallFrameWnd &>(w).showProgressStep(i, frame);
        });
        // Step 0 shows frame 0, steps 1 to 5 frame 1, steps 6 to 10 frame 2, and steps 11 to 15
        // frame 0 again.
        if (i % 5 == 0)
            frame = (frame + 1) % kLoadingFrames;
    }
    if (run->waitForRemoval()) {
        window.invoke([run](skin::SkinWindow &w) {
            if (!run->isStopped())
                static_cast<CUninstallFrameWnd &>(w).showSuccessPage();
        });
    }
    run->workerEnded();
}

void CUninstallFrameWnd::RemovalThread(skin::SkinWindowHandle window, std::shared_ptr<Run> run, QString folder,
                                       QString self) {
    const RemovalWorker::Result result = RemovalWorker(folder, self).run();
    if (result == RemovalWorker::Result::Complete) {
        // Set before endRemoval(), so it is already true when the success page appears.
        run->removalDone = true;
    } else {
        // Comes before the message, so that no further progress step is drawn behind the box.
        run->stop();
        const QString text = result == RemovalWorker::Result::WrongFolder ? UninstallerTexts::wrongFolder()
                                                                          : UninstallerTexts::emulatorRemovalFailed();
        // Waits for the box to be closed. Only the event holds the promise: when the window goes
        // before showing it, the promise goes too and the wait ends.
        auto shown = std::make_shared<std::promise<void>>();
        std::future<void> closed = shown->get_future();
        window.invoke([shown = std::move(shown), text](skin::SkinWindow &w) {
            static_cast<CUninstallFrameWnd &>(w).showRemovalFailure(text);
            shown->set_value();
        });
        // wait() also returns when the promise was dropped unset; get() would throw then.
        closed.wait();
    }
    run->endRemoval();
    run->workerEnded();
}

void CUninstallFrameWnd::showProgressStep(int value, int frame) {
    if (m_circle)
        m_circle->SetCircleValue(value);
    // Frame 2 gives the source '44,0,66,4', the left and right edges of the third 22-wide picture
    // in the strip.
    if (m_loading)
        m_loading->setBkImage(QStringLiteral("file='loading.png' source='%1,0,%2,4'")
                                  .arg(frame * kLoadingFrameWidth)
                                  .arg(frame * kLoadingFrameWidth + kLoadingFrameWidth));
}

void CUninstallFrameWnd::showSuccessPage() {
    if (m_progressPage)
        m_progressPage->setVisible(false);
    if (m_successPage)
        m_successPage->setVisible(true);
}

void CUninstallFrameWnd::showRemovalFailure(const QString &text) {
    // Blocks until the box is closed, and the visible progress page bars closing the window
    // meanwhile. Then the first page returns, and another start is accepted because the run is
    // stopped.
    showMessage(text);
    if (m_progressPage)
        m_progressPage->setVisible(false);
    if (m_setupPage)
        m_setupPage->setVisible(true);
    if (m_successPage)
        m_successPage->setVisible(false);
}

void CUninstallFrameWnd::showMessage(const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, UninstallerTexts::caption(), text, QMessageBox::Ok, this);
    // However short the text, the box is wide enough for a window manager's frame to show the
    // whole caption beside its icon and buttons.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout())) {
        const int width = box.fontMetrics().horizontalAdvance(box.windowTitle()) + kFrameButtonsRoom;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    // Declared after box and so destroyed before it, which keeps the reference in the lambda
    // valid.
    const ForeignDestroyWatch watch(box, [&box] { box.reject(); });
    box.exec();
}

void CUninstallFrameWnd::waitForWorkers() {
    while (m_run && m_run->workersRunning()) {
        // The workers' calls on the window are handled here. Without this, a removal thread
        // waiting for its failure box to be closed would not end, and neither would the loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Their last posts (a step, the success page) are handled before this returns.
    QCoreApplication::processEvents();
    joinWorkers();
}

void CUninstallFrameWnd::joinWorkers() {
    // joinable() is false for a thread not started or already joined, so this may be called
    // repeatedly.
    if (m_feedbackThread.joinable())
        m_feedbackThread.join();
    if (m_removalThread.joinable())
        m_removalThread.join();
}
