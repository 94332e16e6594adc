// A stand-in for the engine library that records how it is called, for the binding's tests.
// XL_StopTask is left out on purpose: the binding must cope with a missing entry point.
#include <xldl/XlEntryPoints.h>

#include <cstring>
#include <string>

// Unmangled names and default visibility let a test look these functions up by name in the loaded
// library.
#define PROBE_API extern "C" __attribute__((visibility("default")))

namespace {

// Calls in order, each closed by a semicolon: an init and a start of task 7 read "Init;StartTask
// 7;".
std::string g_log;
std::int32_t g_thunderResult = 0;

void note(const std::string &entry) {
    g_log += entry;
    g_log += ';';
}

bool isZero(const std::uint8_t *bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i])
            return false;
    }
    return true;
}

} // namespace

// The pointer leads into g_log, so the next recorded call or reset can invalidate it; a caller
// copies the text first.
PROBE_API const char *XlProbe_Log() {
    return g_log.c_str();
}

// Starts an empty log and sets what XL_CreateTaskByThunder returns from now on, so one loaded
// library can play several outcomes.
PROBE_API void XlProbe_Reset(std::int32_t thunderResult) {
    g_log.clear();
    g_thunderResult = thunderResult;
}

XL_API std::int32_t XL_Init() {
    note("Init");
    return 1;
}

XL_API std::int32_t XL_UnInit() {
    note("UnInit");
    return 1;
}

XL_API XlTaskHandle XL_CreateTask(const XlTaskParam *) {
    note("CreateTask");
    // Unlike the 9 of XL_CreateTaskByURL, so a handle in a later entry tells which call made it.
    return 7;
}

XL_API std::int32_t XL_DeleteTask(XlTaskHandle task) {
    note("DeleteTask " + std::to_string(task));
    return 1;
}

XL_API std::int32_t XL_StartTask(XlTaskHandle task) {
    note("StartTask " + std::to_string(task));
    return 1;
}

XL_API std::int32_t XL_ForceStopTask(XlTaskHandle task) {
    note("ForceStopTask " + std::to_string(task));
    // Results differ between several entry points (0 here, then 2, -3, 4 and 6), so a binding that
    // returned a fixed value would be noticed.
    return 0;
}

XL_API std::int32_t XL_QueryTaskInfo(XlTaskHandle task, XlTaskInfo *info) {
    note("QueryTaskInfo " + std::to_string(task));
    // Only the state is written, the other fields keep the caller's values. The state differs from
    // that of XL_QueryTaskInfoEx, which tells the two queries apart.
    info->state = XlStateFinished;
    return 1;
}

XL_API std::int32_t XL_QueryTaskInfoEx(XlTaskHandle task, XlTaskInfo *info) {
    note("QueryTaskInfoEx " + std::to_string(task));
    info->state = XlStateDownloading;
    info->downloadedSize = 5;
    return 1;
}

XL_API void XL_SetSpeedLimit(std::int32_t kilobytesPerSecond) {
    note("SetSpeedLimit " + std::to_string(kilobytesPerSecond));
}

XL_API void XL_SetUploadSpeedLimit(std::int32_t tcp, std::int32_t other) {
    note("SetUploadSpeedLimit " + std::to_string(tcp) + ' ' + std::to_string(other));
}

XL_API std::int32_t XL_DelTempFile(const XlTaskParam *) {
    note("DelTempFile");
    return 1;
}

XL_API std::int32_t XL_SetProxy(const XlTaskProxyRecord *proxy) {
    // The entry ends in "zero" only if each reserved byte is 0, so a record passed on without
    // being cleared shows as "dirty".
    const bool restZero = isZero(proxy->reserved8, sizeof proxy->reserved8);
    note("SetProxy " + std::to_string(proxy->mode) + ' ' + std::to_string(proxy->authKind) +
         (restZero ? " zero" : " dirty"));
    return 1;
}

XL_API void XL_SetUserAgent(const char16_t *) {
    note("SetUserAgent");
}

XL_API std::int32_t XL_GetFileSizeWithUrl(const char16_t *, std::int64_t *size) {
    note("GetFileSizeWithUrl");
    *size = 42;
    return 1;
}

XL_API std::int32_t XL_ParseThunderPrivateUrl(const char16_t *, char16_t *, std::int32_t capacity) {
    // Only the capacity is recorded; the output buffer stays as the caller left it.
    note("ParseThunderPrivateUrl " + std::to_string(capacity));
    return 2;
}

XL_API std::int32_t XL_SetAdditionInfo(XlTaskHandle task, const char16_t *, const char16_t *, std::int32_t reserved) {
    note("SetAdditionInfo " + std::to_string(task) + ' ' + std::to_string(reserved));
    return -3;
}

XL_API std::int32_t XL_SetFileIdAndSize(XlTaskHandle task, const char16_t *, std::uint32_t low, std::uint32_t high) {
    // Both halves are logged in the order received, so swapped arguments would change the entry.
    note("SetFileIdAndSize " + std::to_string(task) + ' ' + std::to_string(low) + ' ' + std::to_string(high));
    return 4;
}

XL_API std::int32_t XL_CreateTaskByThunder(const char16_t *, const char16_t *, const char16_t *, const char16_t *,
                                           const char16_t *) {
    note("CreateTaskByThunder");
    return g_thunderResult;
}

XL_API std::int32_t XL_CreateBTTaskByThunder(const char16_t *) {
    note("CreateBTTaskByThunder");
    return 6;
}

XL_API XlTaskHandle XL_CreateTaskByURL(const char16_t *, const char16_t *, const char16_t *, std::int32_t startNow) {
    note("CreateTaskByURL " + std::to_string(startNow));
    return 9;
}
