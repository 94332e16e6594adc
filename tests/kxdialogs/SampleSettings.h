#pragma once
// A settings record as a user of the hall has it, for the settings tests.
#include "UserSettings.h"

inline UserSettings sampleSettings() {
    UserSettings s;
    s.bosskey = 49;
    s.isAutoStart = false;
    s.minWhenClosed = true;
    s.hideWhenGameStartUp = true;
    s.installationPackagePath = QStringLiteral("/游戏/EmuDownloadedFiles");
    s.holdType = 2;
    s.useXunlei = true;
    s.quitConfirm = true;
    s.resolution = 0;
    return s;
}
