#include "VmController.h"
#include "EditionPaths.h"
#include "Morvane.h"
#include "TestControl.h"

#include "win/NamedMutex.h"
#include "win/Processes.h"
#include "win/WindowDirectory.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace {

// A busy or slow PC may take a minute or more to bring the machine up.
const int kStartTimeoutMs = 120000;
const int kQuitWaitMs = 5000;
const int kTerminateGraceMs = 2000;
const int kGoneWaitMs = 60000;
const int kPollMs = 50;

win::WindowHandle frontendWindow(qint64 pid) {
    for (const win::WindowEntry &e : win::WindowDirectory::windowsOfProcess(pid))
        if (e.title == EditionPaths::frontendTitle())
            return e.handle;
    return 0;
}

// A pid left in the state may belong to anyone by now: it is this machine's front end only
// while that process runs the edition's front end and owns the registered front-end window.
bool isFrontend(qint64 pid) {
    if (pid <= 0 || !frontendWindow(pid))
        return false;
    for (const win::ProcessEntry &p : win::listProcesses())
        if (p.pid == pid)
            return p.exeName.compare(EditionPaths::frontendExe(), Qt::CaseInsensitive) == 0;
    return false;
}

// A front end holds its single-instance mutex until the last of its threads has ended, which
// can be a while after its pid looks ended or its window is gone (on a busy machine, a front end
// told to go has waited many seconds for the CPU): a front end started before then finds the
// mutex taken and gives up.
bool waitUntilNoFrontend() {
    QElapsedTimer clock;
    clock.start();
    while (win::NamedMutex::isHeld(EditionPaths::frontendMutex())) {
        if (clock.elapsed() >= kGoneWaitMs)
            return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

} // namespace

qint64 VmController::frontendPid() {
    const qint64 pid = m_state.read().frontendPid;
    return isFrontend(pid) ? pid : 0;
}

bool VmController::isRunning() {
    return frontendPid() != 0;
}

int VmController::launch(const std::function<bool()> &abandon) {
    const QString dir = EditionPaths::installDir();
    const QString exe = dir + EditionPaths::frontendExe();
    if (dir.isEmpty() || !QFileInfo(exe).isExecutable())
        return morvane::EmulatorMissing;
    if (isRunning())
        return morvane::VmAlreadyRunning;
    if (!waitUntilNoFrontend())
        return morvane::FrontendFailed;
    const qint64 pid = win::startDetached(exe, {}, dir);
    if (!pid)
        return morvane::FrontendFailed;
    const int timeout =
        TestControl::instance().value(QStringLiteral("VemuroPlayer"), QStringLiteral("startTimeout"), kStartTimeoutMs);
    QElapsedTimer clock;
    clock.start();
    while (!frontendWindow(pid)) {
        if (!win::isProcessRunning(pid))
            return morvane::FrontendFailed;
        if (clock.elapsed() > timeout || (abandon && abandon())) {
            win::terminateProcess(pid, kTerminateGraceMs);
            return morvane::FrontendFailed;
        }
        QThread::msleep(kPollMs);
    }
    m_state.update([pid](EditionStateData &d) { d.frontendPid = pid; });
    return morvane::Ok;
}

int VmController::shutdown() {
    const qint64 named = m_state.read().frontendPid;
    const qint64 pid = isFrontend(named) ? named : 0;
    if (pid) {
        if (const win::WindowHandle w = frontendWindow(pid))
            win::WindowDirectory::post(w, FrontendMessage::Quit);
        QElapsedTimer clock;
        clock.start();
        while (win::isProcessRunning(pid) && clock.elapsed() < kQuitWaitMs)
            QThread::msleep(kPollMs);
        if (win::isProcessRunning(pid) && !win::terminateProcess(pid, kTerminateGraceMs))
            return morvane::FrontendFailed;
    }
    if (!waitUntilNoFrontend())
        return morvane::FrontendFailed;
    // A front end another program started once this one had gone is not ours to forget: on a
    // busy machine this process may come to this line seconds later.
    m_state.update([named](EditionStateData &d) {
        if (d.frontendPid != named)
            return;
        d.frontendPid = 0;
        d.foreground.clear();
    });
    return morvane::Ok;
}

bool VmController::notify(quint32 message, quint64 wParam) {
    const qint64 pid = frontendPid();
    const win::WindowHandle w = pid ? frontendWindow(pid) : 0;
    return w && win::WindowDirectory::post(w, message, wParam, 0);
}

bool VmController::ask(quint32 message, quint64 wParam, int timeoutMs) {
    const qint64 pid = frontendPid();
    const win::WindowHandle w = pid ? frontendWindow(pid) : 0;
    return w && win::WindowDirectory::send(w, message, wParam, 0, timeoutMs).result != 0;
}
