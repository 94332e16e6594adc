/*
 * Forwards each engine operation to a function pointer looked up by name when the object is
 * constructed. The constructor loads the library and fills the pointers; after that an operation
 * tests its pointer, makes the call and turns the engine's integer into the result the interface
 * promises. Pointers that were not found stay null, which is the only error state kept. instance()
 * shares one object through g_instance, and the destructor shuts the engine down and clears that
 * pointer.
 */
#include "XLDLImpl.h"

#include <QCoreApplication>

namespace {

// Filled by instance() and cleared by the destructor, so it does not dangle after the shared
// object is deleted. There is no lock around it.
XLDLImpl *g_instance = nullptr;

} // namespace

XLDLImpl *XLDLImpl::instance() {
    // An object whose library failed to load is kept too: later calls return it with its
    // operations failing, and the load is not tried again until it is deleted.
    if (!g_instance)
        g_instance = new XLDLImpl(defaultLibraryPath());
    return g_instance;
}

QString XLDLImpl::defaultLibraryPath() {
    // The full path makes QLibrary open the file in the program folder instead of searching the
    // system's library directories.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libxldl.so");
}

XLDLImpl::XLDLImpl(const QString &libraryPath) : m_module(libraryPath) {
    // Stopping here leaves the pointers at their null initializers. QLibrary::resolve() would
    // otherwise attempt the load again for each name.
    if (!m_module.load())
        return;
    resolve(m_init, "XL_Init");
    resolve(m_unInit, "XL_UnInit");
    resolve(m_createTask, "XL_CreateTask");
    resolve(m_deleteTask, "XL_DeleteTask");
    resolve(m_startTask, "XL_StartTask");
    resolve(m_stopTask, "XL_StopTask");
    resolve(m_queryTaskInfo, "XL_QueryTaskInfo");
    resolve(m_queryTaskInfoEx, "XL_QueryTaskInfoEx");
    resolve(m_setSpeedLimit, "XL_SetSpeedLimit");
    resolve(m_setUploadSpeedLimit, "XL_SetUploadSpeedLimit");
    resolve(m_delTempFile, "XL_DelTempFile");
    resolve(m_setProxy, "XL_SetProxy");
    resolve(m_setUserAgent, "XL_SetUserAgent");
    resolve(m_getFileSizeWithUrl, "XL_GetFileSizeWithUrl");
    resolve(m_parseThunderPrivateUrl, "XL_ParseThunderPrivateUrl");
    resolve(m_setAdditionInfo, "XL_SetAdditionInfo");
    resolve(m_setFileIdAndSize, "XL_SetFileIdAndSize");
    resolve(m_createTaskByThunder, "XL_CreateTaskByThunder");
    resolve(m_createBTTaskByThunder, "XL_CreateBTTaskByThunder");
    resolve(m_createTaskByURL, "XL_CreateTaskByURL");
    resolve(m_forceStopTask, "XL_ForceStopTask");
}

XLDLImpl::~XLDLImpl() {
    // The pointer is still good here, because m_module has not been destroyed and the library
    // stays loaded.
    if (m_unInit)
        m_unInit();
    // An object constructed directly with its own path is not the shared one, and deleting it must
    // leave g_instance alone.
    if (g_instance == this)
        g_instance = nullptr;
}

template <typename Fn> void XLDLImpl::resolve(Fn *&pointer, const char *name) {
    // QLibrary gives null for a name the library does not export, so a missing entry point
    // disables one operation and leaves the others working.
    pointer = reinterpret_cast<Fn *>(m_module.resolve(name));
}

XlTaskHandle XLDLImpl::createTask(XlTaskParam *param) {
    return m_createTask ? m_createTask(param) : 0;
}

bool XLDLImpl::deleteTask(XlTaskHandle handle) {
    // The && stops at a null pointer before the call; otherwise a nonzero engine answer counts as
    // success. The other bool operations follow this pattern, except createTaskByThunder().
    return m_deleteTask && m_deleteTask(handle) != 0;
}

bool XLDLImpl::startTask(XlTaskHandle handle) {
    return m_startTask && m_startTask(handle) != 0;
}

bool XLDLImpl::stopTask(XlTaskHandle handle) {
    return m_stopTask && m_stopTask(handle) != 0;
}

bool XLDLImpl::forceStopTask(XlTaskHandle handle) {
    return m_forceStopTask && m_forceStopTask(handle) != 0;
}

bool XLDLImpl::queryTaskInfo(XlTaskHandle handle, XlTaskInfo *info) {
    return m_queryTaskInfo && m_queryTaskInfo(handle, info) != 0;
}

bool XLDLImpl::queryTaskInfoEx(XlTaskHandle handle, XlTaskInfo *info) {
    return m_queryTaskInfoEx && m_queryTaskInfoEx(handle, info) != 0;
}

void XLDLImpl::setSpeedLimit(std::int32_t kilobytesPerSecond) {
    // Without the entry point the limit is dropped silently, as the void result has no way to
    // report it.
    if (m_setSpeedLimit)
        m_setSpeedLimit(kilobytesPerSecond);
}

void XLDLImpl::setUploadSpeedLimit(std::int32_t tcpKilobytesPerSecond, std::int32_t otherKilobytesPerSecond) {
    if (m_setUploadSpeedLimit)
        m_setUploadSpeedLimit(tcpKilobytesPerSecond, otherKilobytesPerSecond);
}

bool XLDLImpl::delTempFile(XlTaskParam *param) {
    return m_delTempFile && m_delTempFile(param) != 0;
}

bool XLDLImpl::setProxy(XlTaskProxyRecord *proxy) {
    return m_setProxy && m_setProxy(proxy) != 0;
}

void XLDLImpl::setUserAgent(const char16_t *userAgent) {
    if (m_setUserAgent)
        m_setUserAgent(userAgent);
}

bool XLDLImpl::getFileSizeWithUrl(const char16_t *url, std::int64_t *size) {
    return m_getFileSizeWithUrl && m_getFileSizeWithUrl(url, size) != 0;
}

bool XLDLImpl::parseThunderPrivateUrl(const char16_t *privateUrl, char16_t *url, std::int32_t capacity) {
    return m_parseThunderPrivateUrl && m_parseThunderPrivateUrl(privateUrl, url, capacity) != 0;
}

std::int32_t XLDLImpl::setAdditionInfo(XlTaskHandle handle, const char16_t *name, const char16_t *value,
                                       std::int32_t reserved) {
    // The engine's number is passed on as it is, and a missing entry point also gives 0.
    return m_setAdditionInfo ? m_setAdditionInfo(handle, name, value, reserved) : 0;
}

std::int32_t XLDLImpl::setFileIdAndSize(XlTaskHandle handle, const char16_t *fileId, std::uint32_t sizeLow,
                                        std::uint32_t sizeHigh) {
    return m_setFileIdAndSize ? m_setFileIdAndSize(handle, fileId, sizeLow, sizeHigh) : 0;
}

bool XLDLImpl::createTaskByThunder(const char16_t *url, const char16_t *fileName, const char16_t *referrer,
                                   const char16_t *charset, const char16_t *comment) {
    // This entry point reports success as 0, so the test is reversed: an answer of 0 gives true
    // and an answer of 1 gives false.
    return m_createTaskByThunder && m_createTaskByThunder(url, fileName, referrer, charset, comment) == 0;
}

std::int32_t XLDLImpl::createBTTaskByThunder(const char16_t *torrentPath) {
    return m_createBTTaskByThunder ? m_createBTTaskByThunder(torrentPath) : 0;
}

XlTaskHandle XLDLImpl::createTaskByURL(const char16_t *url, const char16_t *saveFolder, const char16_t *fileName,
                                       bool startNow) {
    // The entry point takes an integer flag, hence the explicit 1 or 0.
    return m_createTaskByURL ? m_createTaskByURL(url, saveFolder, fileName, startNow ? 1 : 0) : 0;
}

bool XLDLImpl::useSystemProxy() {
    // Value initialization zeroes the fields not set below, so the engine gets no stray bytes from
    // the stack.
    XlTaskProxyRecord proxy{};
    proxy.mode = XlProxySystem;
    proxy.authKind = 0;
    return setProxy(&proxy);
}

bool XLDLImpl::init() {
    return m_init && m_init() != 0;
}

bool XLDLImpl::unInit() {
    return m_unInit && m_unInit() != 0;
}
