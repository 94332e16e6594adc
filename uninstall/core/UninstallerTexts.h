#pragma once
#include <QString>

// What the uninstaller says to the user: every box has the caption "Kestrix助手卸载向导" and an
// OK button only.
namespace UninstallerTexts {

inline QString caption() {
    return QStringLiteral("Kestrix助手卸载向导");
}
inline QString noReasonChosen() {
    return QStringLiteral("请先选中问题！");
}
inline QString productRunning() {
    return QStringLiteral("Kestrix助手正在运行，请退出后再进行卸载！");
}
inline QString productUpgrading() {
    return QStringLiteral("Kestrix助手正在升级，请退出后再进行卸载！");
}
inline QString wrongFolder() {
    return QStringLiteral("Kestrix助手目录错误！");
}
inline QString emulatorRemovalFailed() {
    return QStringLiteral("卸载Vemuro错误！");
}

} // namespace UninstallerTexts
