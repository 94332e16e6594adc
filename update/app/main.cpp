// KX_Update.exe: the updater. "-ChromeFirstRun" (first-run mode) or "-MeunOpenRun" (menu
// mode), "-VersionInfo:<installed version>", "-UDID:<application id>".
#include "CMainApp.h"

#include <win/DebugOutput.h>
#include <win/widgets/SystemLanguage.h>

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    qInstallMessageHandler(win::debugOutputMessageHandler);
    win::useSystemLanguage();
    // Hidden in the tray, the window is not closed: only the dialog's end ends the process.
    QApplication::setQuitOnLastWindowClosed(false);
    CMainApp app(UpdaterEnvironment::fromProcess());
    app.InitInstance();
    return app.ExitInstance();
}
