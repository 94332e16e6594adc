/*
 * Separates callers from the engine library: they work against this abstract class and need to
 * know neither the library's entry points nor how those are bound. Tasks are named by the handle
 * that createTask() or createTaskByURL() returns, and the start, stop, query and delete operations
 * take that handle back.
 */
#pragma once
// KX's view of the download engine: one operation per engine entry point. Results marked
// bool are true only when the entry point exists and reports success.
#include <xldl/XlRecords.h>

class XLDL {
public:
    virtual XlTaskHandle createTask(XlTaskParam *param) = 0; // 0: no task made
    virtual bool deleteTask(XlTaskHandle handle) = 0;
    virtual bool startTask(XlTaskHandle handle) = 0;
    virtual bool stopTask(XlTaskHandle handle) = 0;
    virtual bool forceStopTask(XlTaskHandle handle) = 0;
    virtual bool queryTaskInfo(XlTaskHandle handle, XlTaskInfo *info) = 0;
    virtual bool queryTaskInfoEx(XlTaskHandle handle, XlTaskInfo *info) = 0;
    virtual void setSpeedLimit(std::int32_t kilobytesPerSecond) = 0;
    virtual void setUploadSpeedLimit(std::int32_t tcpKilobytesPerSecond, std::int32_t otherKilobytesPerSecond) = 0;
    virtual bool delTempFile(XlTaskParam *param) = 0;
    virtual bool setProxy(XlTaskProxyRecord *proxy) = 0;
    virtual void setUserAgent(const char16_t *userAgent) = 0;
    virtual bool getFileSizeWithUrl(const char16_t *url, std::int64_t *size) = 0;
    // The caller supplies the url buffer and gives its size in capacity; read the buffer only
    // after a true result.
    virtual bool parseThunderPrivateUrl(const char16_t *privateUrl, char16_t *url, std::int32_t capacity) = 0;
    virtual std::int32_t setAdditionInfo(XlTaskHandle handle, const char16_t *name, const char16_t *value,
                                         std::int32_t reserved) = 0;
    virtual std::int32_t setFileIdAndSize(XlTaskHandle handle, const char16_t *fileId, std::uint32_t sizeLow,
                                          std::uint32_t sizeHigh) = 0;
    // Gives back no handle, so a task made this way cannot be queried, stopped or deleted through
    // this interface.
    virtual bool createTaskByThunder(const char16_t *url, const char16_t *fileName, const char16_t *referrer,
                                     const char16_t *charset, const char16_t *comment) = 0;
    virtual std::int32_t createBTTaskByThunder(const char16_t *torrentPath) = 0;
    virtual XlTaskHandle createTaskByURL(const char16_t *url, const char16_t *saveFolder, const char16_t *fileName,
                                         bool startNow) = 0;
    virtual bool useSystemProxy() = 0;
    // Virtual, so that deleting through an XLDL pointer runs the implementation's destructor.
    virtual ~XLDL() = default;
    virtual bool init() = 0;
    virtual bool unInit() = 0;
};
