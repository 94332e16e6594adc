// Setrova.exe: installs the product it carries, or, where it is installed already, queues its
// distribution channel for KX. Reads no arguments; always exits with 0.
#include "CInstallationFrameWnd.h"
#include "CarriedSettings.h"
#include "ChannelId.h"
#include "SecondRun.h"
#include "UninstallEntry.h"

#include <Collector.h>
#include <win/DebugOutput.h>
#include <win/NamedMutex.h>
#include <win/widgets/SystemLanguage.h>

#include <QApplication>
#include <QFileInfo>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    qInstallMessageHandler(win::debugOutputMessageHandler);
    win::useSystemLanguage();
    UseCarriedDeploymentSettings(QCoreApplication::applicationDirPath());
    const char *channelId = ChannelIdFromModuleName();
    collectorStart(CollectorHost::Setrova);
    collectorSetSource(channelId);

    QString installedKx;
    if (ReadUninstallValue(QStringLiteral("DisplayIcon"), &installedKx) && QFileInfo(installedKx).isFile()) {
        RunSecondRun(installedKx, channelId);
    } else {
        // One wizard at a time; a second installer ends quietly.
        win::NamedMutex single(QStringLiteral("Kestrix助手安装向导"));
        if (single.tryLock()) {
            InstallerEnvironment environment;
            environment.channelId = channelId;
            CInstallationFrameWnd window(environment);
            if (window.create(QStringLiteral("Kestrix助手安装向导"))) {
                window.showModal();
                window.waitForWorker();
            } else {
                qCritical("installer window: %s", qPrintable(window.error()));
            }
        }
    }
    collectorStop();
    return 0;
}
