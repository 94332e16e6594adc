#pragma once
// The emulator access library libMorvane.so: its exports, the package record and the event codes.
// Every export is a plain C function; the calling-convention macro is empty on this platform.
#include <cstddef>
#include <cstdint>

#define MORV_CALL

// The record Morv_getPackageInfo fills: NUL-terminated 8-bit texts in fixed fields.
struct MorvanePackageInfo {
    char packageName[72];
    char versionCode[24]; // decimal
    char versionName[24];
    char launchActivity[64];
    char label[192];
};
static_assert(sizeof(MorvanePackageInfo) == 376, "MorvanePackageInfo is 376 bytes");
static_assert(offsetof(MorvanePackageInfo, versionCode) == 72, "versionCode at 72");
static_assert(offsetof(MorvanePackageInfo, versionName) == 96, "versionName at 96");
static_assert(offsetof(MorvanePackageInfo, launchActivity) == 120, "launchActivity at 120");
static_assert(offsetof(MorvanePackageInfo, label) == 184, "label at 184");

namespace morvane {

// Event types passed to the callback. Every started operation reports exactly one of them.
enum Event : int32_t {
    InstallApkDone = 1,
    UninstallApkDone = 2,
    LaunchVmDone = 3,
    ShutdownVmDone = 4,
    LaunchAppDone = 5,
    StopAppDone = 6,
    InstallEmulatorDone = 7,
    ShakeDone = 8,
    GoBackDone = 10,
};

// Result codes of operations and calls (0 is success everywhere).
enum Code : int32_t {
    Ok = 0,
    EmulatorMissing = -1,  // the edition is not installed
    VmAlreadyRunning = -2, // Morv_LaunchVm: counts as success
    FrontendFailed = -3,   // the front end did not come up
    VmNotRunning = -4,
    Cancelled = -5,        // the VM was shut down or the emulator reinstalled while pending
    StateWriteFailed = -6, // the edition's state could not be saved
    NotAPackage = 10,      // Morv_getPackageInfo / Morv_getPackageIcon: not a readable package
    NoIcon = 11,           // Morv_getPackageIcon: the package has no bitmap icon
    IconWriteFailed = 12,
    ApkFileMissing = 101,
    ApkInvalid = 102,
    ApkVersionDowngrade = 103,
    ApkStorageFull = 104,
    ApkStorageError = 105,
    AppNotInstalled = 201,
    AppNotInFront = 202,
    InstallerMissing = 301,
    InstallerDamaged = 302,
    InstallerWriteFailed = 303,
    InstallerRegistryFailed = 304,
    NetFxMissing = 305,
};

} // namespace morvane

typedef void(MORV_CALL *MorvaneEventCallback)(int32_t eventType, int32_t code, char *data);

extern "C" {
// Registers the completion callback. It is called on the library's own thread; data is valid
// only during the call. Until a callback is registered, completions are dropped.
void MORV_CALL Morv_setCallback(MorvaneEventCallback callback);

// Operations: each returns 0 at once and reports its completion through the callback.
int32_t MORV_CALL Morv_LaunchVm();
int32_t MORV_CALL Morv_ShutdownVm();
int32_t MORV_CALL Morv_InstallApk(const char *apkPath, void *context);
int32_t MORV_CALL Morv_UninstallApk(const char *packageName, void *context);
// packageAndActivity: "<package>/<activity>"; success reports the package name as data,
// failure reports context.
int32_t MORV_CALL Morv_LaunchApp(const char *packageAndActivity, void *context);
int32_t MORV_CALL Morv_InstallEmulator(const char *installerPath, int32_t flags);
int32_t MORV_CALL Morv_Shake();
int32_t MORV_CALL Morv_GoBack();
// Non-zero when the app is not the one in front; then nothing is started and no event follows.
int32_t MORV_CALL Morv_StopApp(const char *packageName);

// Immediate calls.
// 1 when the failure is worth retrying; buffer always gets a NUL-terminated description.
int32_t MORV_CALL Morv_GetApkInstallDescription(int32_t code, char *buffer, int32_t size);
// 0 when installed in the emulator, non-zero when not.
int32_t MORV_CALL Morv_IsAppInstalled(const char *packageName, int32_t flags);
int32_t MORV_CALL Morv_getPackageInfo(const char *apkPath, MorvanePackageInfo *info);
// Writes the icon to <program folder>/icon/<package> (KX_MORV_ICON_DIR overrides the folder).
int32_t MORV_CALL Morv_getPackageIcon(const char *apkPath);
bool MORV_CALL Morv_EmulatorInstalled();
int32_t MORV_CALL Morv_GetEmuVersion(char *buffer, int32_t size);
bool MORV_CALL Morv_NetFxInstalled();
// buffer: 256 bytes. 0 when the package of the app in front was written.
int32_t MORV_CALL Morv_GetLastDisplayedApp(char *buffer);
int32_t MORV_CALL Morv_GoHome();
int32_t MORV_CALL Morv_GetVolume(); // 0..65535, 0 = muted
int32_t MORV_CALL Morv_SetVolume(int32_t volume);
// Reloads the key map of the app in front and shows its hints again.
int32_t MORV_CALL Morv_RefreshMapping();
// 0 hides the key-map hints on the emulator's screen (while the caller edits the map over it),
// 1 shows them again; so does Morv_RefreshMapping or another app coming to the front. Returns 0
// once the screen shows the change, -4 without a running VM.
int32_t MORV_CALL Morv_SetMappingVisible(int32_t visible);
int32_t MORV_CALL Morv_getPackagesInfoCount();
// Fills up to capacity records of the installed packages; returns how many were written.
int32_t MORV_CALL Morv_getPackagesInfo(MorvanePackageInfo *infos, int32_t capacity);
int32_t MORV_CALL Morv_InsertDownLoadData(const char *packageName, const char *url);
int32_t MORV_CALL Morv_GetFrontendSize(int32_t *width, int32_t *height);
int32_t MORV_CALL Morv_SetFrontendVisible(int32_t visible);
int32_t MORV_CALL Morv_LaunchMappingTool(const char *packageName);
}
