// Setrova.exe: installs the product it carries, or, where it is installed already, queues its
// distribution channel for KX. Reads no arguments; always exits with 0.
#include "CInstallationFrameWnd.h"
#include "ChannelId.h"
#include "PayloadArchive.h"
#include "SecondRun.h"
#include "UninstallEntry.h"

#include <Collector.h>
#include <win/DeploymentSettings.h>
#include <win/NamedMutex.h>
#include <win/Shell.h>

#include <QApplication>
#include <QFileInfo>

namespace {

// A downloaded installer comes alone: without a deployment.ini beside it, it uses the copy it
// carries. Only itself: the KX it starts reads the file of its own program folder.
void useCarriedDeploymentSettings() {
    if (!qEnvironmentVariableIsEmpty("KX_DEPLOYMENT_INI") ||
        QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/deployment.ini")))
        return;
    const QString copy = win::shellFolder(win::ShellFolder::Temp) + QStringLiteral("/setrova-deployment.ini");
    if (SaveResourceToFile(copy, QStringLiteral(":/setrova/deployment.ini")))
        win::DeploymentSettings::useFile(copy);
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    useCarriedDeploymentSettings();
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
