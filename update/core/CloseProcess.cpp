/*
 * Ends processes by asking their windows first and terminating only when that is not enough.
 * CloseAllByName looks up one pid at a time and hands it to CloseProcessGracefully, which probes
 * the windows, posts the close message and polls until the process has gone or its time is up. The
 * polling waits share waitAnswering, which runs a nested event loop, so other slots of the calling
 * thread can run before a call returns.
 */
#include "CloseProcess.h"

#include "WindowIterator.h"

#include <win/Processes.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSet>
#include <QTimer>
#include <algorithm>

CloseProcess::CloseProcess() : m_timing(Timing()) {}

qint64 CloseProcess::FindProcessByName(const QString &name, bool alsoWithExe) {
    const QString withExe = name + QStringLiteral(".exe");
    for (const win::ProcessEntry &process : win::listProcesses()) {
        const bool named = process.exeName.compare(name, Qt::CaseInsensitive) == 0 ||
                           (alsoWithExe && process.exeName.compare(withExe, Qt::CaseInsensitive) == 0);
        // A process that has ended but is not yet reaped still shows in the list.
        if (named && win::isProcessRunning(process.pid))
            return process.pid;
    }
    return 0;
}

CloseProcess::Probe CloseProcess::probeAndPost(qint64 pid, quint32 message, bool *hadWindows) {
    const QVector<win::WindowHandle> windows = CMainWindowIterator(pid).Collect();
    if (hadWindows)
        *hadWindows = !windows.isEmpty();
    // Each window is posted to before the next one is asked, so when the third refuses, the first
    // two already have the message.
    for (const win::WindowHandle window : windows) {
        const win::SendResult answer =
            win::WindowDirectory::send(window, win::WM_QUERYENDSESSION, 0, 0, m_timing.answerTimeoutMs);
        // Checked before the refusal below: an undelivered probe may just mean that the process
        // ended meanwhile, which counts as success for the callers.
        if (!answer.delivered && !win::isProcessRunning(pid))
            return Probe::Gone;
        if (!answer.delivered || answer.result == 0)
            return Probe::Refused;
        win::WindowDirectory::post(window, message);
    }
    // Also reached when there was no window to ask; only hadWindows tells the two cases apart.
    return Probe::Accepted;
}

bool CloseProcess::CloseProcessGracefully(qint64 pid) {
    bool hadWindows = false;
    Probe probe = probeAndPost(pid, win::WM_CLOSE, &hadWindows);
    if (probe == Probe::Accepted && !hadWindows && waitForFirstWindow(pid))
        probe = probeAndPost(pid, win::WM_CLOSE, &hadWindows);
    if (probe == Probe::Refused)
        return false;
    if (probe == Probe::Gone)
        return true;
    // Without windows nothing was asked to close, so the wait is skipped and termination follows
    // directly.
    if (hadWindows && waitForExit(pid, m_timing.exitWaitMs))
        return true;
    return win::terminateProcess(pid, m_timing.terminateGraceMs, waitAnswering);
}

bool CloseProcess::PostToProcessWindows(qint64 pid, quint32 message) {
    return probeAndPost(pid, message, nullptr) != Probe::Refused;
}

bool CloseProcess::CloseAllByName(const QString &name) {
    QSet<qint64> tried;
    for (;;) {
        const qint64 pid = FindProcessByName(name, true);
        if (pid == 0)
            return true;
        // A process that outlived its termination is found again: give up instead of looping.
        if (tried.contains(pid) || !CloseProcessGracefully(pid))
            return false;
        tried.insert(pid);
    }
}

bool CloseProcess::waitForFirstWindow(qint64 pid) {
    bool hasWindow = false;
    waitAnswering(
        [pid, &hasWindow] {
            // An ended process also stops the wait, but leaves hasWindow false; that is why
            // hasWindow is returned and not the result of waitAnswering.
            if (!win::isProcessRunning(pid))
                return true;
            const QVector<win::WindowEntry> windows = win::WindowDirectory::enumerate();
            hasWindow =
                std::any_of(windows.begin(), windows.end(), [pid](const win::WindowEntry &w) { return w.pid == pid; });
            return hasWindow;
        },
        m_timing.firstWindowWaitMs);
    return hasWindow;
}

bool CloseProcess::waitForExit(qint64 pid, int timeoutMs) {
    return waitAnswering([pid] { return !win::isProcessRunning(pid); }, timeoutMs);
}

bool CloseProcess::waitAnswering(const std::function<bool()> &done, int ms) {
    QDeadlineTimer deadline(ms);
    QEventLoop loop;
    QTimer poll;
    bool held = done();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // Tested before the deadline, so a condition that comes true by the last tick still
        // counts.
        held = done();
        if (held || deadline.hasExpired())
            loop.quit();
    });
    // With ms at 0 the single check above decides and no event is processed.
    if (!held && !deadline.hasExpired()) {
        poll.start(20);
        // Clicks and keys stay queued until the wait is over, so the user cannot start another
        // action from inside this one.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return held;
}
