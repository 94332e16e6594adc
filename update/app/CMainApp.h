#pragma once
#include "UpdaterEnvironment.h"

// Update's application object: runs the main dialog for the life of the process.
class CMainApp {
public:
    explicit CMainApp(UpdaterEnvironment env) : m_env(std::move(env)) {}

    // Runs the dialog until it ends. False: the process is to end (it always is).
    bool InitInstance();
    int ExitInstance() const { return 0; }

private:
    UpdaterEnvironment m_env;
};
