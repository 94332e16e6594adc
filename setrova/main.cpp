// Setrova.exe: installs the product it carries, or, where it is installed already, queues its
// distribution channel for KX. Reads no arguments; exits with 1 when it could not use the
// machine's folder or record its channel, else 0.
#include "CInstallationFrameWnd.h"
#include "CarriedSettings.h"
#include "ChannelId.h"
#include "SecondRun.h"
#include "UninstallEntry.h"

#include <Collector.h>
#include <GoneWindowManager.h>
#include <win/DebugOutput.h>
#include <win/NamedMutex.h>
#include <win/SystemRoot.h>
#include <win/widgets/SystemLanguage.h>

#include <QApplication>
#include <QFileInfo>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    qInstallMessageHandler(win::debugOutputMessageHandler);
    GoneWindowManager::ignoreItsCheckWindow();
    win::useSystemLanguage();
    UseCarriedDeploymentSettings(QCoreApplication::applicationDirPath());
    const char *channelId = ChannelIdFromModuleName();
    collectorStart(CollectorHost::Setrova);
    collectorSetSource(channelId);

    int result = 0;
    QString installedKx;
    if (ReadUninstallValue(QStringLiteral("DisplayIcon"), &installedKx) && QFileInfo(installedKx).isFile()) {
        result = RunSecondRun(installedKx, channelId) ? 0 : 1;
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
                result = 1;
            }
        } else if (!single.error().isEmpty()) {
            // Not another wizard: the machine's folder cannot be used.
            qCritical("installer: cannot use the system root %s: %s", qPrintable(win::systemRoot()),
                      qPrintable(single.error()));
            result = 1;
        }
    }
    collectorStop();
    return result;
}
