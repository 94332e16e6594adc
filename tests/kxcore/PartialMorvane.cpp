// Emulator access libraries with gaps, one per KX_VARIANT:
// 1: Morv_setCallback and Morv_ShutdownVm (reporting at once), no Morv_EmulatorInstalled;
// 2: Morv_EmulatorInstalled (true), no Morv_ShutdownVm;
// 3: Morv_EmulatorInstalled (true) and a Morv_ShutdownVm whose report never comes;
// 4: Morv_NetFxInstalled (true) and Morv_ShutdownVm (reporting at once), no emulator and no
//    Morv_InstallEmulator.
#include <cstdint>

#define EXPORT extern "C" __attribute__((visibility("default")))

typedef void (*Callback)(int32_t, int32_t, char *);
static Callback g_callback = nullptr;

EXPORT void Morv_setCallback(Callback callback) {
    g_callback = callback;
}

#if KX_VARIANT == 1 || KX_VARIANT == 4
EXPORT int32_t Morv_ShutdownVm() {
    if (g_callback)
        g_callback(4, 0, nullptr);
    return 0;
}
#else
EXPORT bool Morv_EmulatorInstalled() {
    return true;
}
#endif

#if KX_VARIANT == 4
EXPORT bool Morv_NetFxInstalled() {
    return true;
}
#endif

#if KX_VARIANT == 3
EXPORT int32_t Morv_ShutdownVm() {
    return 0;
}
#endif
