#pragma once
#include <QString>
#include <QtGlobal>
#include <functional>

// Finding and closing running processes by their executable's name, and messages to their
// windows. Every call returns within a bounded time (see Timing); while it waits, the caller's
// event loop runs (user input aside), so that its windows go on answering.
class CloseProcess {
public:
    // Implemented by Update's dialog; these operations do not call it.
    class CloseProcessHelper {
    public:
        virtual ~CloseProcessHelper() = default;
    };

    struct Timing {
        int answerTimeoutMs = 2000;  // each window's answer to the end-of-session probe
        int exitWaitMs = 5000;       // for the process to end after its windows were closed
        int terminateGraceMs = 3000; // between the polite and the forced termination
        int firstWindowWaitMs = 15000; // for a process in its start-up to register its first window
    };

    CloseProcess();
    explicit CloseProcess(Timing timing) : m_timing(timing) {}

    // First running process whose executable is name (case-insensitive; with alsoWithExe
    // name + ".exe" too); 0 when none.
    static qint64 FindProcessByName(const QString &name, bool alsoWithExe);

    // Asks each visible window whether the session may end (a refusal or no answer in time
    // stops here: false, the process runs on), closes them, waits for the process to end and
    // terminates it otherwise. A process without any window yet is in its start-up: its first
    // window is waited for before it is terminated. True only when the process is gone.
    bool CloseProcessGracefully(qint64 pid);
    // Probes each visible window as above and posts message to it; false when one refused.
    bool PostToProcessWindows(qint64 pid, quint32 message);
    // Closes every running process of that name, one after the other. False when one refused
    // or survived; a process is never tried twice.
    bool CloseAllByName(const QString &name);

private:
    enum class Probe { Accepted, Refused, Gone };
    Probe probeAndPost(qint64 pid, quint32 message, bool *hadWindows);
    bool waitForExit(qint64 pid, int timeoutMs);
    // True once done() holds; false when ms passed first.
    static bool waitAnswering(const std::function<bool()> &done, int ms);
    // True once the running process has a window, visible or not.
    bool waitForFirstWindow(qint64 pid);

    Timing m_timing;
};
