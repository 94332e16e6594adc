/*
 * Fills a table of function pointers from a shared library loaded at run time. Loading resets the
 * table, resolves the exports by name and registers the callback last; until it succeeds the slots
 * are null, which is what callers test. The helpers turn a missing export into a plain result and
 * read the library's text buffers within their bounds.
 */
#include "MorvaneApi.h"

#include <QCoreApplication>
#include <QLibrary>
#include <cstring>

namespace {
template <typename Fn> void resolve(QLibrary &library, const char *name, Fn &slot) {
    // A missing export resolves to null. The cast is unchecked: the slot's type has to agree with
    // the function the library really exports.
    slot = reinterpret_cast<Fn>(library.resolve(name));
}
} // namespace

MorvaneApi &MorvaneApi::instance() {
    static MorvaneApi api;
    return api;
}

bool MorvaneApi::load(const QString &libraryPath, MorvaneEventCallback callback) {
    *this = MorvaneApi();
    // Never unloaded: the library calls back from its own threads until the process ends.
    auto *library = new QLibrary(libraryPath);
    if (!library->load()) {
        // Copied before the library object that holds the text is deleted.
        m_error = library->errorString();
        delete library;
        return false;
    }
    resolve(*library, "Morv_setCallback", Morv_setCallback);
    resolve(*library, "Morv_LaunchVm", Morv_LaunchVm);
    resolve(*library, "Morv_ShutdownVm", Morv_ShutdownVm);
    resolve(*library, "Morv_InstallApk", Morv_InstallApk);
    resolve(*library, "Morv_UninstallApk", Morv_UninstallApk);
    resolve(*library, "Morv_LaunchApp", Morv_LaunchApp);
    resolve(*library, "Morv_GetApkInstallDescription", Morv_GetApkInstallDescription);
    resolve(*library, "Morv_IsAppInstalled", Morv_IsAppInstalled);
    resolve(*library, "Morv_getPackageInfo", Morv_getPackageInfo);
    resolve(*library, "Morv_getPackageIcon", Morv_getPackageIcon);
    resolve(*library, "Morv_EmulatorInstalled", Morv_EmulatorInstalled);
    resolve(*library, "Morv_GetEmuVersion", Morv_GetEmuVersion);
    resolve(*library, "Morv_NetFxInstalled", Morv_NetFxInstalled);
    resolve(*library, "Morv_InstallEmulator", Morv_InstallEmulator);
    resolve(*library, "Morv_GetLastDisplayedApp", Morv_GetLastDisplayedApp);
    resolve(*library, "Morv_StopApp", Morv_StopApp);
    resolve(*library, "Morv_GoHome", Morv_GoHome);
    resolve(*library, "Morv_GetVolume", Morv_GetVolume);
    resolve(*library, "Morv_SetVolume", Morv_SetVolume);
    resolve(*library, "Morv_Shake", Morv_Shake);
    resolve(*library, "Morv_GoBack", Morv_GoBack);
    resolve(*library, "Morv_RefreshMapping", Morv_RefreshMapping);
    resolve(*library, "Morv_SetMappingVisible", Morv_SetMappingVisible);
    // Speaks for the library alone: it is set even when single exports were not found, so each
    // slot still needs its own check.
    m_loaded = true;
    // Registered after the slots are filled, as events may arrive from another thread from here
    // on.
    if (Morv_setCallback && callback)
        Morv_setCallback(callback);
    return true;
}

bool MorvaneApi::shutdownVm() const {
    if (!Morv_ShutdownVm)
        return false;
    // The call only asks for the shutdown; true means it was made, not that the machine has
    // stopped.
    Morv_ShutdownVm();
    return true;
}

QString MorvaneApi::bufferText(const char *buffer, std::size_t size) {
    if (!buffer)
        return QString();
    // With a size of 8, "abc" and its NUL give 3 characters' bytes; with no NUL in the buffer all
    // 8 are taken.
    const auto *end = static_cast<const char *>(std::memchr(buffer, 0, size));
    return QString::fromLocal8Bit(buffer, int(end ? end - buffer : size));
}

QString morvaneLibraryPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libMorvane.so");
}
