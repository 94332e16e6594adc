#pragma once
// The download engine's exported C functions. Every function may be called from any thread;
// XL_Init starts the engine's transfer thread and XL_UnInit ends it. Results of type int32
// are 1 for success and 0 for failure unless noted.
#include "XlRecords.h"

#define XL_API extern "C" __attribute__((visibility("default")))

XL_API std::int32_t XL_Init();
// Stops every transfer and forgets every task; 0 when the engine was not running.
XL_API std::int32_t XL_UnInit();
// 0 when a text of the record does not fit its field, is not valid UTF-16, or the URL is not
// http(s). The task starts idle.
XL_API XlTaskHandle XL_CreateTask(const XlTaskParam *param);
// Stops the task if it runs (as XL_ForceStopTask) and forgets it; its temporary files stay.
XL_API std::int32_t XL_DeleteTask(XlTaskHandle task);
XL_API std::int32_t XL_StartTask(XlTaskHandle task);
// Asks the transfer to stop and returns at once.
XL_API std::int32_t XL_StopTask(XlTaskHandle task);
// Fills state, errorCode, sizes, progress, transferring and speed; nothing else is touched.
// 0 (record untouched) for an unknown task.
XL_API std::int32_t XL_QueryTaskInfo(XlTaskHandle task, XlTaskInfo *info);
XL_API std::int32_t XL_QueryTaskInfoEx(XlTaskHandle task, XlTaskInfo *info);
// For transfers started afterwards; 0 means no limit.
XL_API void XL_SetSpeedLimit(std::int32_t kilobytesPerSecond);
// The engine uploads nothing; the limits are kept and have no effect.
XL_API void XL_SetUploadSpeedLimit(std::int32_t tcpKilobytesPerSecond, std::int32_t otherKilobytesPerSecond);
// Removes the temporary files (tempKinds) of the task with this file name and save folder.
// 1 when at least one file was removed and none failed; 0 while a task still writes them.
XL_API std::int32_t XL_DelTempFile(const XlTaskParam *param);
XL_API std::int32_t XL_SetProxy(const XlTaskProxyRecord *proxy);
XL_API void XL_SetUserAgent(const char16_t *userAgent);
// Asks the server for the size (HEAD); blocks the caller.
XL_API std::int32_t XL_GetFileSizeWithUrl(const char16_t *url, std::int64_t *size);
// Private-link schemes are not supported: always 0.
XL_API std::int32_t XL_ParseThunderPrivateUrl(const char16_t *privateUrl, char16_t *url, std::int32_t capacity);
// Adds a request header "name: value" to a task that has not started yet.
XL_API std::int32_t XL_SetAdditionInfo(XlTaskHandle task, const char16_t *name, const char16_t *value,
                                       std::int32_t reserved);
// The size the finished file must have; a transfer that ends with another size fails.
XL_API std::int32_t XL_SetFileIdAndSize(XlTaskHandle task, const char16_t *fileId, std::uint32_t sizeLow,
                                        std::uint32_t sizeHigh);
// Hand-over to a desktop download client: there is none, so this fails (non-zero).
XL_API std::int32_t XL_CreateTaskByThunder(const char16_t *url, const char16_t *fileName, const char16_t *referrer,
                                           const char16_t *charset, const char16_t *comment);
// Torrents are not supported: 0.
XL_API std::int32_t XL_CreateBTTaskByThunder(const char16_t *torrentPath);
// Creates a task like XL_CreateTask; startNow 1 also starts it.
XL_API XlTaskHandle XL_CreateTaskByURL(const char16_t *url, const char16_t *saveFolder, const char16_t *fileName,
                                       std::int32_t startNow);
// Stops the transfer and returns once its files are closed.
XL_API std::int32_t XL_ForceStopTask(XlTaskHandle task);
