#include "CloseProcess.h"

#include "WindowIterator.h"

#include <win/Processes.h>

#include <QElapsedTimer>
#include <algorithm>
#include <QSet>
#include <QThread>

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
    for (const win::WindowHandle window : windows) {
        const win::SendResult answer =
            win::WindowDirectory::send(window, win::WM_QUERYENDSESSION, 0, 0, m_timing.answerTimeoutMs);
        if (!answer.delivered && !win::isProcessRunning(pid))
            return Probe::Gone;
        if (!answer.delivered || answer.result == 0)
            return Probe::Refused;
        win::WindowDirectory::post(window, message);
    }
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
    if (hadWindows && waitForExit(pid, m_timing.exitWaitMs))
        return true;
    return win::terminateProcess(pid, m_timing.terminateGraceMs);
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
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (!win::isProcessRunning(pid))
            return false;
        const QVector<win::WindowEntry> windows = win::WindowDirectory::enumerate();
        if (std::any_of(windows.begin(), windows.end(), [pid](const win::WindowEntry &w) { return w.pid == pid; }))
            return true;
        if (timer.elapsed() >= m_timing.firstWindowWaitMs)
            return false;
        QThread::msleep(20);
    }
}

bool CloseProcess::waitForExit(qint64 pid, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (win::isProcessRunning(pid)) {
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}
