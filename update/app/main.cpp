// KX_Update.exe: the updater. "-ChromeFirstRun" (first-run mode) or "-MeunOpenRun" (menu
// mode), "-VersionInfo:<installed version>", "-UDID:<application id>".
#include "CMainApp.h"

#include <GoneWindowManager.h>
#include <win/DebugOutput.h>
#include <win/SystemRoot.h>
#include <win/widgets/SystemLanguage.h>

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    qInstallMessageHandler(win::debugOutputMessageHandler);
    GoneWindowManager::ignoreItsCheckWindow();
    win::useSystemLanguage();
    // The registry and the window directory live there.
    if (QString error; !win::systemRootUsable(&error)) {
        qCritical("[Update] cannot use the system root %s", qPrintable(error));
        return 1;
    }
    // Hidden in the tray, the window is not closed: only the dialog's end ends the process.
    QApplication::setQuitOnLastWindowClosed(false);
    CMainApp app(UpdaterEnvironment::fromProcess());
    app.InitInstance();
    return app.ExitInstance();
}
