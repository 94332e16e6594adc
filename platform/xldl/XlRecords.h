#pragma once
// The records that cross the download engine's C interface. Their byte layouts are the
// engine's ABI: every size and offset is fixed and checked at compile time. Texts are UTF-16,
// NUL-terminated inside their field.
#include <cstddef>
#include <cstdint>

// A task of the engine; 0 means no task.
using XlTaskHandle = std::uint32_t;

// Task states reported in XlTaskInfo::state.
enum XlTaskState : std::int32_t {
    XlStateIdle = 0,      // created, not started
    XlStateFailed = 1,    // see errorCode
    XlStateUnqueried = 2, // never written by the engine: callers preset it before a query
    XlStateDownloading = 3,
    XlStateFinished = 4, // the file is complete at <saveFolder>/<fileName>
    XlStatePending = 5,  // started, no answer from the server yet
    XlStateStopped = 6,
};

// Error codes of a failed task: libcurl's transfer code (1..99), the server's HTTP status
// (300..599, for an answer that is not the file), or one of these.
enum XlErrorCode : std::int32_t {
    XlErrorFile = 700,     // the temporary or the target file could not be written
    XlErrorResponse = 701, // an answer that is neither the file nor the requested part of it
    XlErrorSize = 702,     // the file does not have the size it was announced with
};

// Bits of XlTaskParam::tempKinds: which temporary files XL_DelTempFile removes. They sit beside
// the target; for a file name too long to take the suffix, <fileName> stands for its beginning,
// '~' and a digest of the whole name, so that the side files' names fit the name limit too.
enum XlTempKind : std::int32_t {
    XlTempData = 1, // <fileName>.dltmp, the data received so far
    XlTempInfo = 4, // <fileName>.dlcfg, what the data belongs to
};

#pragma pack(push, 1)

// A task's description: given to XL_CreateTask, and to XL_DelTempFile (which reads only the
// file name, the save folder and tempKinds).
struct XlTaskParam {
    std::int32_t reserved0;
    char16_t url[8264];
    char16_t fileName[520];
    char16_t saveFolder[262];
    std::int32_t reserved18096;
    std::uint8_t reserved18100[256];
    std::int32_t reserved18356;
    std::int32_t tempKinds;   // XlTempKind bits; 0 removes nothing
    std::int32_t resume;      // 1: continue from matching temporary data of an earlier task
    std::int32_t connections; // connections per task; the engine uses one
    std::uint8_t reserved18372[8192];
};

// A task's state, filled by XL_QueryTaskInfo(Ex).
struct XlTaskInfo {
    std::int32_t state;     // XlTaskState
    std::int32_t errorCode; // XlErrorCode and friends, when state is XlStateFailed
    std::uint8_t reserved8[1040];
    std::int64_t totalSize; // 0 while unknown
    std::int64_t downloadedSize;
    float progress; // 0..1; 0 while the size is unknown
    std::uint8_t reserved1068[96];
    std::uint8_t transferring; // 1 while a connection is open
    float speed;               // bytes per second over the last second
    std::uint8_t reserved1169[260];
};

// Proxy use of every task started afterwards.
struct XlTaskProxyRecord {
    std::int32_t mode;     // XlProxyDirect or XlProxySystem
    std::int32_t authKind; // 0: none
    std::uint8_t reserved8[8404];
};

#pragma pack(pop)

enum XlProxyMode : std::int32_t {
    XlProxyDirect = 0,
    XlProxySystem = 1, // the proxy the environment names (http_proxy, no_proxy, ...)
};

static_assert(sizeof(XlTaskParam) == 26564, "XlTaskParam size");
static_assert(offsetof(XlTaskParam, reserved0) == 0, "XlTaskParam layout");
static_assert(offsetof(XlTaskParam, url) == 4, "XlTaskParam layout");
static_assert(offsetof(XlTaskParam, fileName) == 16532, "XlTaskParam layout");
static_assert(offsetof(XlTaskParam, saveFolder) == 17572, "XlTaskParam layout");
static_assert(offsetof(XlTaskParam, reserved18096) == 18096, "XlTaskParam layout");
static_assert(offsetof(XlTaskParam, reserved18356) == 18356, "XlTaskParam layout");
static_assert(offsetof(XlTaskParam, tempKinds) == 18360, "XlTaskParam layout");
static_assert(offsetof(XlTaskParam, resume) == 18364, "XlTaskParam layout");
static_assert(offsetof(XlTaskParam, connections) == 18368, "XlTaskParam layout");

static_assert(sizeof(XlTaskInfo) == 1429, "XlTaskInfo size");
static_assert(offsetof(XlTaskInfo, state) == 0, "XlTaskInfo layout");
static_assert(offsetof(XlTaskInfo, errorCode) == 4, "XlTaskInfo layout");
static_assert(offsetof(XlTaskInfo, totalSize) == 1048, "XlTaskInfo layout");
static_assert(offsetof(XlTaskInfo, downloadedSize) == 1056, "XlTaskInfo layout");
static_assert(offsetof(XlTaskInfo, progress) == 1064, "XlTaskInfo layout");
static_assert(offsetof(XlTaskInfo, transferring) == 1164, "XlTaskInfo layout");
static_assert(offsetof(XlTaskInfo, speed) == 1165, "XlTaskInfo layout");

static_assert(sizeof(XlTaskProxyRecord) == 8412, "XlTaskProxyRecord size");
static_assert(offsetof(XlTaskProxyRecord, mode) == 0, "XlTaskProxyRecord layout");
static_assert(offsetof(XlTaskProxyRecord, authKind) == 4, "XlTaskProxyRecord layout");
