#include "StartChecks.h"

#include "UninstallerTexts.h"

#include <win/Processes.h>

#include <QFileInfo>

bool IsProcessRunning(const QString &name) {
    for (const win::ProcessEntry &process : win::listProcesses()) {
        if (process.exeName == name)
            return true;
    }
    return false;
}

QString StartRefusal(bool reasonChosen, const QString &programFolder, const ProcessProbe &isRunning) {
    if (!reasonChosen)
        return UninstallerTexts::noReasonChosen();
    if (isRunning(QStringLiteral("KX.exe")) || isRunning(QStringLiteral("GamePlayer.exe")))
        return UninstallerTexts::productRunning();
    if (isRunning(QStringLiteral("KX_Update.exe")))
        return UninstallerTexts::productUpgrading();
    // Only a file counts: an uninstaller copied elsewhere must not empty a stranger's folder.
    const QFileInfo kx(programFolder + QStringLiteral("/KX.exe"));
    if (!kx.exists() || kx.isDir())
        return UninstallerTexts::wrongFolder();
    return {};
}
