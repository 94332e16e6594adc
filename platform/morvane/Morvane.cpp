// The exports of libMorvane.so: thin C functions over the process's MorvaneEngine.
#include "Morvane.h"
#include "InstallDescriptions.h"
#include "MorvaneEngine.h"
#include "PackageInfoRecord.h"

#include <QFile>
#include <QJsonArray>

// The C linkage keeps the symbol names unmangled so they can be looked up by name, and the
// visibility attribute keeps them exported even in a build that hides symbols by default.
#define MORV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Paths and names arrive in the system's 8-bit code page.
QString local(const char *text) {
    // A null pointer from the caller becomes an empty string here, so the engine never sees it.
    return text ? QFile::decodeName(text) : QString();
}

// The engine is created on first use, so any export may be the first one called.
MorvaneEngine &engine() {
    return MorvaneEngine::instance();
}

} // namespace

MORV_EXPORT void MORV_CALL Morv_setCallback(MorvaneEventCallback callback) {
    engine().setCallback(callback);
}

// The 0 says only that the operation was handed over; whether the VM came up arrives later as a
// LaunchVmDone event. The other exports that always return 0 after calling the engine work the
// same way.
MORV_EXPORT int32_t MORV_CALL Morv_LaunchVm() {
    engine().launchVm();
    return 0;
}

MORV_EXPORT int32_t MORV_CALL Morv_ShutdownVm() {
    engine().shutdownVm();
    return 0;
}

MORV_EXPORT int32_t MORV_CALL Morv_InstallApk(const char *apkPath, void *context) {
    // The context is passed on untouched and comes back as the data of the completion event.
    engine().installApk(local(apkPath), context);
    return 0;
}

MORV_EXPORT int32_t MORV_CALL Morv_UninstallApk(const char *packageName, void *context) {
    engine().uninstallApk(local(packageName), context);
    return 0;
}

MORV_EXPORT int32_t MORV_CALL Morv_LaunchApp(const char *packageAndActivity, void *context) {
    // Holds package and activity together; the engine cuts off the package part itself.
    engine().launchApp(QString::fromLatin1(packageAndActivity ? packageAndActivity : ""), context);
    return 0;
}

// The second argument is accepted but has no effect.
MORV_EXPORT int32_t MORV_CALL Morv_InstallEmulator(const char *installerPath, int32_t) {
    engine().installEmulator(local(installerPath));
    return 0;
}

MORV_EXPORT int32_t MORV_CALL Morv_Shake() {
    engine().shake();
    return 0;
}

MORV_EXPORT int32_t MORV_CALL Morv_GoBack() {
    engine().goBack();
    return 0;
}

MORV_EXPORT int32_t MORV_CALL Morv_StopApp(const char *packageName) {
    // Unlike the other operations, this one returns the engine's answer, because a refused stop
    // produces no event.
    return engine().stopApp(QString::fromLatin1(packageName ? packageName : ""));
}

MORV_EXPORT int32_t MORV_CALL Morv_GetApkInstallDescription(int32_t code, char *buffer, int32_t size) {
    return engine().immediate("Morv_GetApkInstallDescription", {code}, [&] {
        // The text is encoded in the system's 8-bit encoding, and the return value comes from the
        // same code: -5 gives the text for a closed emulator and 1, while 102 gives the text for a
        // damaged package and 0.
        PackageInfoRecord::copyText(buffer, size, InstallDescriptions::text(code).toLocal8Bit());
        return InstallDescriptions::retryable(code) ? 1 : 0;
    });
}

MORV_EXPORT int32_t MORV_CALL Morv_IsAppInstalled(const char *packageName, int32_t) {
    // 0 means installed, so the result must not be read as a boolean.
    return engine().isAppInstalled(QString::fromUtf8(packageName ? packageName : ""));
}

MORV_EXPORT int32_t MORV_CALL Morv_getPackageInfo(const char *apkPath, MorvanePackageInfo *info) {
    return engine().packageInfo(local(apkPath), info);
}

MORV_EXPORT int32_t MORV_CALL Morv_getPackageIcon(const char *apkPath) {
    return engine().packageIcon(local(apkPath));
}

MORV_EXPORT bool MORV_CALL Morv_EmulatorInstalled() {
    return engine().emulatorInstalled();
}

MORV_EXPORT int32_t MORV_CALL Morv_GetEmuVersion(char *buffer, int32_t size) {
    return engine().emulatorVersion(buffer, size);
}

MORV_EXPORT bool MORV_CALL Morv_NetFxInstalled() {
    return engine().netFxInstalled();
}

MORV_EXPORT int32_t MORV_CALL Morv_GetLastDisplayedApp(char *buffer) {
    // No size is passed along: the engine assumes the 256 bytes the header asks for.
    return engine().lastDisplayedApp(buffer);
}

MORV_EXPORT int32_t MORV_CALL Morv_GoHome() {
    return engine().goHome();
}

MORV_EXPORT int32_t MORV_CALL Morv_GetVolume() {
    return engine().volume();
}

MORV_EXPORT int32_t MORV_CALL Morv_SetVolume(int32_t volume) {
    return engine().setVolume(volume);
}

MORV_EXPORT int32_t MORV_CALL Morv_RefreshMapping() {
    return engine().refreshMapping();
}

MORV_EXPORT int32_t MORV_CALL Morv_SetMappingVisible(int32_t visible) {
    // Any non-zero value counts as visible, not just 1.
    return engine().setMappingVisible(visible != 0);
}

MORV_EXPORT int32_t MORV_CALL Morv_getPackagesInfoCount() {
    return engine().packagesCount();
}

MORV_EXPORT int32_t MORV_CALL Morv_getPackagesInfo(MorvanePackageInfo *infos, int32_t capacity) {
    return engine().packagesInfo(infos, capacity);
}

MORV_EXPORT int32_t MORV_CALL Morv_InsertDownLoadData(const char *packageName, const char *url) {
    // Neither stores nor downloads anything; the call is only recorded in the trace and answers 0
    // unless a result is scripted for it.
    return engine().immediate("Morv_InsertDownLoadData",
                              {QString::fromUtf8(packageName ? packageName : ""), QString::fromUtf8(url ? url : "")},
                              [] { return 0; });
}

MORV_EXPORT int32_t MORV_CALL Morv_GetFrontendSize(int32_t *width, int32_t *height) {
    return engine().frontendSize(width, height);
}

MORV_EXPORT int32_t MORV_CALL Morv_SetFrontendVisible(int32_t visible) {
    return engine().setFrontendVisible(visible != 0);
}

MORV_EXPORT int32_t MORV_CALL Morv_LaunchMappingTool(const char *) {
    // The package name is ignored; the request goes to the running front end without it.
    return engine().launchMappingTool();
}
