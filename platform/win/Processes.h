#pragma once
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace win {

struct ProcessEntry {
    qint64 pid = 0;
    QString exeName; // file name of the executable, e.g. "KX.exe"
    QString exePath; // absolute path when readable, else empty
};

// Every running process of this machine, own process included, by pid; zombies count as gone.
// The machine is the system root: a process belongs to it when its environment names the same
// root (one whose environment cannot be read belongs to the default root only), so tests with
// roots of their own do not see each other's programs.
QVector<ProcessEntry> listProcesses();
// First process whose executable name equals name, case-insensitive; with alsoWithExe,
// name + ".exe" also matches. 0 when none.
qint64 findProcessByName(const QString &name, bool alsoWithExe = true);
bool isProcessRunning(qint64 pid);

// Starts program with argv (never a shell), not waiting. Returns the pid, 0 on failure.
qint64 startDetached(const QString &program, const QStringList &args, const QString &workingDir = {});

struct RunResult {
    bool started = false;
    bool finished = false; // false: timed out (the process was killed)
    int exitCode = -1;
    QByteArray output; // stdout and stderr merged
};
// Runs program with argv and waits up to timeoutMs (-1: no limit).
RunResult runAndWait(const QString &program, const QStringList &args, int timeoutMs = -1,
                     const QString &workingDir = {});

// SIGTERM, then SIGKILL when the process is still there after graceMs. True when it is gone;
// false at once for a process this one may not signal.
bool terminateProcess(qint64 pid, int graceMs = 3000);
// How a caller waits: true once done() holds, false when ms passed first.
using WaitUntil = std::function<bool(const std::function<bool()> &done, int ms)>;
// The same, waiting through waitUntil: a caller whose thread must go on answering gives one
// that runs its event loop meanwhile.
bool terminateProcess(qint64 pid, int graceMs, const WaitUntil &waitUntil);

} // namespace win
