#include "EmulatorControl.h"

#include "MorvApkInfo.h"
#include "MorvaneApi.h"

#include <cstring>

namespace {
const MorvaneApi &api() {
    return MorvaneApi::instance();
}
} // namespace

namespace EmulatorControl {

int frontApp(QString *package) {
    char buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    const int result = api().Morv_GetLastDisplayedApp ? api().Morv_GetLastDisplayedApp(buffer) : -1;
    // The library's text ends at the first NUL, and never past the buffer.
    *package = QString::fromLatin1(buffer, int(strnlen(buffer, sizeof buffer)));
    return result;
}

QString frontPackage() {
    QString package;
    return frontApp(&package) == 0 && MorvApkInfo::isValidPackageName(package) ? package : QString();
}

int stopApp(const QString &package) {
    return api().Morv_StopApp ? api().Morv_StopApp(package.toLatin1().constData()) : -1;
}

int goHome() {
    return api().Morv_GoHome ? api().Morv_GoHome() : -1;
}

int volume() {
    return api().Morv_GetVolume ? api().Morv_GetVolume() : -1;
}

void setVolume(int volume) {
    if (api().Morv_SetVolume)
        api().Morv_SetVolume(volume);
}

void shake() {
    if (api().Morv_Shake)
        api().Morv_Shake();
}

void goBack() {
    if (api().Morv_GoBack)
        api().Morv_GoBack();
}

void refreshMapping() {
    if (api().Morv_RefreshMapping)
        api().Morv_RefreshMapping();
}

void setMappingVisible(bool visible) {
    if (api().Morv_SetMappingVisible)
        api().Morv_SetMappingVisible(visible ? 1 : 0);
}

} // namespace EmulatorControl
