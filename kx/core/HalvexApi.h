#pragma once
#include <cstdint>

// The two exports of libHalvex.so, the background upgrade check, as KX binds them by name.
extern "C" {
struct UpgradeResult {
    int32_t upgradeType;  // the answer's type, -1 for any failure
    void *context;        // what the caller gave to CallFirstRun
};
// Runs on the library's thread; its result is ignored.
typedef int32_t (*UpgradeCallback)(UpgradeResult *result);
typedef void (*CallFirstRunFunction)(const char *version, const char *appid, UpgradeCallback callback, void *context);
typedef void (*CallMenuFunction)(const char *version, const char *appid);
}
