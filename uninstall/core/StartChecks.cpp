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

QString StartRefusal(bool reasonChosen, const QString &programFolder) {
    if (!reasonChosen)
        return UninstallerTexts::noReasonChosen();
    if (IsProcessRunning(QStringLiteral("KX.exe")) || IsProcessRunning(QStringLiteral("GamePlayer.exe")))
        return UninstallerTexts::productRunning();
    if (IsProcessRunning(QStringLiteral("KX_Update.exe")))
        return UninstallerTexts::productUpgrading();
    // Only a file counts: an uninstaller copied elsewhere must not empty a stranger's folder.
    const QFileInfo kx(programFolder + QStringLiteral("/KX.exe"));
    if (!kx.exists() || kx.isDir())
        return UninstallerTexts::wrongFolder();
    return {};
}
