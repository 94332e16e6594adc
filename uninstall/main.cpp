// Uninstall.exe: removes the product after asking the user why. Reads no arguments; always
// exits with 0 (after a removal, closing the window ends the process from inside the window).
#include "CUninstallFrameWnd.h"
#include "UninstallerTexts.h"

#include <Collector.h>

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    collectorStart(CollectorHost::Uninstall);
    // Every report carries the channel the installer recorded in channel.dat beside us.
    collectorSetSource(channelSource());
    {
        CUninstallFrameWnd window;
        if (window.create(UninstallerTexts::caption())) {
            window.showModal();
            window.waitForWorkers();
        } else {
            qCritical("uninstaller window: %s", qPrintable(window.error()));
        }
    }
    collectorStop();
    return 0;
}
