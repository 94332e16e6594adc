#pragma once
#include <morvane/Morvane.h>

#include <QString>
#include <cstddef>

// The emulator access library's entry points, resolved once from libMorvane.so. A slot is
// null when the library or that export is missing; callers check before calling (the
// helpers below do). Used on the GUI thread only.
struct MorvaneApi {
    decltype(&::Morv_setCallback) Morv_setCallback = nullptr;
    decltype(&::Morv_LaunchVm) Morv_LaunchVm = nullptr;
    decltype(&::Morv_ShutdownVm) Morv_ShutdownVm = nullptr;
    decltype(&::Morv_InstallApk) Morv_InstallApk = nullptr;
    decltype(&::Morv_UninstallApk) Morv_UninstallApk = nullptr;
    decltype(&::Morv_LaunchApp) Morv_LaunchApp = nullptr;
    decltype(&::Morv_GetApkInstallDescription) Morv_GetApkInstallDescription = nullptr;
    decltype(&::Morv_IsAppInstalled) Morv_IsAppInstalled = nullptr;
    decltype(&::Morv_getPackageInfo) Morv_getPackageInfo = nullptr;
    decltype(&::Morv_getPackageIcon) Morv_getPackageIcon = nullptr;
    decltype(&::Morv_EmulatorInstalled) Morv_EmulatorInstalled = nullptr;
    decltype(&::Morv_GetEmuVersion) Morv_GetEmuVersion = nullptr;
    decltype(&::Morv_NetFxInstalled) Morv_NetFxInstalled = nullptr;
    decltype(&::Morv_InstallEmulator) Morv_InstallEmulator = nullptr;
    decltype(&::Morv_GetLastDisplayedApp) Morv_GetLastDisplayedApp = nullptr;
    decltype(&::Morv_StopApp) Morv_StopApp = nullptr;
    decltype(&::Morv_GoHome) Morv_GoHome = nullptr;
    decltype(&::Morv_GetVolume) Morv_GetVolume = nullptr;
    decltype(&::Morv_SetVolume) Morv_SetVolume = nullptr;
    decltype(&::Morv_Shake) Morv_Shake = nullptr;
    decltype(&::Morv_GoBack) Morv_GoBack = nullptr;
    decltype(&::Morv_RefreshMapping) Morv_RefreshMapping = nullptr;
    decltype(&::Morv_SetMappingVisible) Morv_SetMappingVisible = nullptr;

    // The one table of the process.
    static MorvaneApi &instance();

    // Loads the library by absolute path and resolves every entry point; registers callback
    // through Morv_setCallback when given. False (all slots null) when the library does not
    // load. The library stays loaded for the life of the process.
    bool load(const QString &libraryPath, MorvaneEventCallback callback);
    bool isLoaded() const { return m_loaded; }
    QString errorString() const { return m_error; }

    // A missing entry point counts as "not installed".
    bool emulatorInstalled() const { return Morv_EmulatorInstalled && Morv_EmulatorInstalled(); }
    bool netFxInstalled() const { return Morv_NetFxInstalled && Morv_NetFxInstalled(); }
    // False when the entry point is missing, so no completion event will follow.
    bool shutdownVm() const;

    // Text of a library-filled buffer, read up to the first NUL but never past size bytes.
    static QString bufferText(const char *buffer, std::size_t size);
    template <std::size_t N> static QString bufferText(const char (&buffer)[N]) { return bufferText(buffer, N); }

private:
    bool m_loaded = false;
    QString m_error;
};

// The library's path in the program folder.
QString morvaneLibraryPath();
