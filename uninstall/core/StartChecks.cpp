/*
 * Answers whether the removal may begin by returning the text to show, or an empty string. The
 * first obstacle found decides, so a running product is reported before a running updater, and the
 * folder is examined last.
 */
#include "StartChecks.h"

#include "ProgramFolder.h"
#include "UninstallerTexts.h"

#include <win/Processes.h>

bool IsProcessRunning(const QString &name) {
    // The list is taken anew on each call, so a process closed meanwhile no longer counts.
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
    // An uninstaller copied elsewhere must not empty a stranger's folder.
    if (ProgramFolder::removable(programFolder).isEmpty())
        return UninstallerTexts::wrongFolder();
    return {};
}
