#pragma once
// libHalvex.so: the background upgrade check and the start of Update in its window mode.
// Strings are NUL-terminated text in the system code page (UTF-8).
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UpgradeResult {
    int32_t upgradeType; // the answer's "type" when its "code" is 0; -1 for any failure
    void *context;       // the caller's pointer, unchanged
} UpgradeResult;

// Runs on the library's check thread; the record lives for the call only. The result is ignored.
typedef int32_t (*UpgradeCallback)(UpgradeResult *result);

// Removes a stale "Update.exe" beside the host program. When an updater window (property
// "Update") exists, posts it 0x467 and ends the host process with exit code 0. Otherwise
// starts the check on a thread of its own and returns at once; the callback (may be null)
// is called once from that thread.
void CallFirstRun(const char *version, const char *appid, UpgradeCallback callback, void *context);
// Starts KX_Update.exe beside the host program in menu mode with the version and appid.
void CallMenu(const char *version, const char *appid);

#ifdef __cplusplus
}
#endif
