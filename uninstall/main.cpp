// Uninstall.exe: removes the product after asking the user why. Reads no arguments; exits with 1
// when the machine's folder cannot be used or its window cannot be made, else 0.
#include "CUninstallFrameWnd.h"
#include "SelfRemoval.h"
#include "UninstallerTexts.h"

#include <Collector.h>
#include <GoneWindowManager.h>
#include <win/DebugOutput.h>
#include <win/SystemRoot.h>
#include <win/widgets/SystemLanguage.h>

#include <QApplication>

namespace {

// A test run may pace the progress animation faster (KX_UNINSTALL_STEP_MS, never slower);
// a user's run keeps its own pace.
UninstallEnvironment environmentOfThisRun() {
    UninstallEnvironment environment;
    bool set = false;
    const int stepMs = qEnvironmentVariableIntValue("KX_UNINSTALL_STEP_MS", &set);
    if (set && stepMs > 0 && stepMs < environment.progressStepMs)
        environment.progressStepMs = stepMs;
    return environment;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    qInstallMessageHandler(win::debugOutputMessageHandler);
    GoneWindowManager::ignoreItsCheckWindow();
    win::useSystemLanguage();
    // The uninstall entry, the window directory and the shell folders all live there.
    if (QString error; !win::systemRootUsable(&error)) {
        qCritical("uninstaller: cannot use the system root %s", qPrintable(error));
        return 1;
    }
    collectorStart(CollectorHost::Uninstall);
    // Every report carries the channel the installer recorded in channel.dat beside us.
    collectorSetSource(channelSource());
    QString removedUninstaller;
    int result = 0;
    {
        CUninstallFrameWnd window(environmentOfThisRun());
        if (window.create(UninstallerTexts::caption())) {
            window.showModal();
            window.waitForWorkers();
            if (window.removalDone())
                removedUninstaller = window.programPath();
        } else {
            qCritical("uninstaller window: %s", qPrintable(window.error()));
            result = 1;
        }
    }
    // However the window went, a removal that ran to its end takes the uninstaller with it,
    // once the window (and its entry in the window directory) has gone.
    if (!removedUninstaller.isEmpty())
        SelfRemoval::startAndExit(removedUninstaller);
    collectorStop();
    return result;
}
