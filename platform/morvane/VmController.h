#pragma once
#include "EditionState.h"

#include <QString>
#include <functional>

// Starts and stops the edition's front end (the VM) and posts messages to its window. Used by
// the library, VM-Quit.exe and the uninstaller.
class VmController {
public:
    explicit VmController(EditionState &state) : m_state(state) {}

    // The front end named by the state, 0 when that pid is not a live front end of this machine.
    bool isRunning();
    qint64 frontendPid();
    // Starts the front end and waits until its window is registered. A morvane::Code.
    int launch(const std::function<bool()> &abandon);
    // Asks the front end to quit, waits a bounded time, then terminates it. A morvane::Code.
    int shutdown();
    // Posts a FrontendMessage to the front-end window; false when there is none.
    bool notify(quint32 message, quint64 wParam = 0);
    // Delivers a FrontendMessage and waits up to timeoutMs for the front end to have handled it;
    // false when there is no front end or it did not answer in time.
    bool ask(quint32 message, quint64 wParam, int timeoutMs);

private:
    EditionState &m_state;
};
