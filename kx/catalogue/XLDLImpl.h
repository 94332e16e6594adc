/*
 * Binds the XLDL interface to a library loaded at run time, so the program can start without the
 * library being installed. The constructor does the loading and all name lookups once, and the
 * operations then only read the stored pointers. Code normally goes through instance(), while the
 * public constructor makes a separate object for a library at another path. The bound pointers are
 * valid as long as the library stays loaded, which outlasts the object itself.
 */
#pragma once
#include "XLDL.h"

#include <xldl/XlEntryPoints.h>

#include <QLibrary>
#include <QString>

// The engine library bound by name. A missing library or entry point makes the operation
// answer with its failure value; nothing is called then. The library is never unloaded.
// GUI thread only.
class XLDLImpl : public XLDL {
public:
    // The process-wide binding of libxldl.so in the program folder, created on first use.
    // Deleting it (the download manager's shutdown does) lets a later call bind afresh.
    static XLDLImpl *instance();
    // Needs the QCoreApplication object to exist, since the program folder is asked of it; the
    // same holds for the first call of instance().
    static QString defaultLibraryPath();

    // Reports no failure itself: ask isLoaded() afterwards. The object made here does not become
    // the one instance() returns.
    explicit XLDLImpl(const QString &libraryPath);
    ~XLDLImpl() override;
    // Not copyable, because each destructor calls XL_UnInit and a copy would shut down the engine
    // the other object still uses.
    XLDLImpl(const XLDLImpl &) = delete;
    XLDLImpl &operator=(const XLDLImpl &) = delete;

    // True says only that the library file was loaded. A single entry point may still be missing,
    // and its operation then fails by itself.
    bool isLoaded() const { return m_module.isLoaded(); }

    XlTaskHandle createTask(XlTaskParam *param) override;
    bool deleteTask(XlTaskHandle handle) override;
    bool startTask(XlTaskHandle handle) override;
    bool stopTask(XlTaskHandle handle) override;
    bool forceStopTask(XlTaskHandle handle) override;
    bool queryTaskInfo(XlTaskHandle handle, XlTaskInfo *info) override;
    bool queryTaskInfoEx(XlTaskHandle handle, XlTaskInfo *info) override;
    void setSpeedLimit(std::int32_t kilobytesPerSecond) override;
    void setUploadSpeedLimit(std::int32_t tcpKilobytesPerSecond, std::int32_t otherKilobytesPerSecond) override;
    bool delTempFile(XlTaskParam *param) override;
    bool setProxy(XlTaskProxyRecord *proxy) override;
    void setUserAgent(const char16_t *userAgent) override;
    bool getFileSizeWithUrl(const char16_t *url, std::int64_t *size) override;
    bool parseThunderPrivateUrl(const char16_t *privateUrl, char16_t *url, std::int32_t capacity) override;
    std::int32_t setAdditionInfo(XlTaskHandle handle, const char16_t *name, const char16_t *value,
                                 std::int32_t reserved) override;
    std::int32_t setFileIdAndSize(XlTaskHandle handle, const char16_t *fileId, std::uint32_t sizeLow,
                                  std::uint32_t sizeHigh) override;
    bool createTaskByThunder(const char16_t *url, const char16_t *fileName, const char16_t *referrer,
                             const char16_t *charset, const char16_t *comment) override;
    std::int32_t createBTTaskByThunder(const char16_t *torrentPath) override;
    XlTaskHandle createTaskByURL(const char16_t *url, const char16_t *saveFolder, const char16_t *fileName,
                                 bool startNow) override;
    // Has no entry point of its own: it goes through setProxy() and succeeds or fails with it.
    bool useSystemProxy() override;
    bool init() override;
    bool unInit() override;

private:
    // The body is in the source file, so it can be used only there. The pointer's type is deduced
    // from the member passed in, and nothing checks that the name belongs to it.
    template <typename Fn> void resolve(Fn *&pointer, const char *name);

    // QLibrary does not unload the library in its destructor, so destroying this member leaves the
    // engine's code in memory.
    QLibrary m_module;
    // decltype takes each signature from the engine's header, so a changed declaration there shows
    // up as a compile error in the calls. It does not use the function itself, so the program
    // needs no link to the library. A new pointer also needs its resolve() line in the
    // constructor.
    decltype(&XL_Init) m_init = nullptr;
    decltype(&XL_UnInit) m_unInit = nullptr;
    decltype(&XL_CreateTask) m_createTask = nullptr;
    decltype(&XL_DeleteTask) m_deleteTask = nullptr;
    decltype(&XL_StartTask) m_startTask = nullptr;
    decltype(&XL_StopTask) m_stopTask = nullptr;
    decltype(&XL_QueryTaskInfo) m_queryTaskInfo = nullptr;
    decltype(&XL_QueryTaskInfoEx) m_queryTaskInfoEx = nullptr;
    decltype(&XL_SetSpeedLimit) m_setSpeedLimit = nullptr;
    decltype(&XL_SetUploadSpeedLimit) m_setUploadSpeedLimit = nullptr;
    decltype(&XL_DelTempFile) m_delTempFile = nullptr;
    decltype(&XL_SetProxy) m_setProxy = nullptr;
    decltype(&XL_SetUserAgent) m_setUserAgent = nullptr;
    decltype(&XL_GetFileSizeWithUrl) m_getFileSizeWithUrl = nullptr;
    decltype(&XL_ParseThunderPrivateUrl) m_parseThunderPrivateUrl = nullptr;
    decltype(&XL_SetAdditionInfo) m_setAdditionInfo = nullptr;
    decltype(&XL_SetFileIdAndSize) m_setFileIdAndSize = nullptr;
    decltype(&XL_CreateTaskByThunder) m_createTaskByThunder = nullptr;
    decltype(&XL_CreateBTTaskByThunder) m_createBTTaskByThunder = nullptr;
    decltype(&XL_CreateTaskByURL) m_createTaskByURL = nullptr;
    decltype(&XL_ForceStopTask) m_forceStopTask = nullptr;
};
