/*
 * Turns the flat C calls into calls on the one XlEngine instance and its bool results into 1 or 0.
 * UTF-16 texts are converted and checked here first, so a bad text or null record is refused
 * before the engine is reached. Both ways of creating a task meet in createFrom(), which applies
 * the URL and target rules and fills an XlTaskOrder. No state is kept in these functions; tasks
 * and settings live in the engine.
 */
#include "XlEngine.h"
#include "XlEntryPoints.h"
#include "XlText.h"

namespace {

// Taking the field as an array reference keeps its length: N is 8264 for url and 262 for
// saveFolder, so the read is bounded by that very field. A plain pointer would lose it.
template <std::size_t N> bool readField(const char16_t (&field)[N], std::string *text) {
    return xl::readText(field, N, text);
}

// A bare pointer carries no length, so a fixed limit bounds the read instead.
bool readLoose(const char16_t *text, std::string *out) {
    return xl::readText(text, xl::kMaxLooseText, out);
}

bool isHttpUrl(const std::string &url) {
    return url.compare(0, 7, "http://") == 0 || url.compare(0, 8, "https://") == 0;
}

// A file name is one path component; the folder is absolute.
bool isValidTarget(const std::string &folder, const std::string &fileName) {
    // The path is later built as folder + '/' + name, so a name such as "a/b.zip" or ".." would
    // lead out of the save folder.
    return !folder.empty() && folder[0] == '/' && !fileName.empty() && fileName != "." && fileName != ".." &&
           fileName.find('/') == std::string::npos;
}

// Headers and expected size keep their defaults here; XL_SetAdditionInfo and XL_SetFileIdAndSize
// supply them afterwards.
XlTaskHandle createFrom(const std::string &url, const std::string &folder, const std::string &fileName, bool resume) {
    if (!isHttpUrl(url) || !isValidTarget(folder, fileName))
        return 0;
    XlTaskOrder order;
    order.url = url;
    order.saveFolder = folder;
    order.fileName = fileName;
    order.resume = resume;
    return XlEngine::instance().createTask(std::move(order));
}

} // namespace

XL_API std::int32_t XL_Init() {
    return XlEngine::instance().init() ? 1 : 0;
}

XL_API std::int32_t XL_UnInit() {
    return XlEngine::instance().unInit() ? 1 : 0;
}

XL_API XlTaskHandle XL_CreateTask(const XlTaskParam *param) {
    std::string url, folder, fileName;
    // The null test must stay first, because the later operands read through param.
    if (!param || !readField(param->url, &url) || !readField(param->saveFolder, &folder) ||
        !readField(param->fileName, &fileName))
        return 0;
    return createFrom(url, folder, fileName, param->resume != 0);
}

XL_API std::int32_t XL_DeleteTask(XlTaskHandle task) {
    return XlEngine::instance().deleteTask(task) ? 1 : 0;
}

XL_API std::int32_t XL_StartTask(XlTaskHandle task) {
    return XlEngine::instance().startTask(task) ? 1 : 0;
}

XL_API std::int32_t XL_StopTask(XlTaskHandle task) {
    // The flag is the only difference from XL_ForceStopTask, which passes true to wait until the
    // files are closed.
    return XlEngine::instance().stopTask(task, false) ? 1 : 0;
}

XL_API std::int32_t XL_ForceStopTask(XlTaskHandle task) {
    return XlEngine::instance().stopTask(task, true) ? 1 : 0;
}

XL_API std::int32_t XL_QueryTaskInfo(XlTaskHandle task, XlTaskInfo *info) {
    return XlEngine::instance().queryTask(task, info) ? 1 : 0;
}

XL_API std::int32_t XL_QueryTaskInfoEx(XlTaskHandle task, XlTaskInfo *info) {
    return XlEngine::instance().queryTask(task, info) ? 1 : 0;
}

XL_API void XL_SetSpeedLimit(std::int32_t kilobytesPerSecond) {
    // Widening comes before the multiplication: 3000000 KB/s is 3072000000 bytes, more than an
    // int32 holds. Negative values count as no limit.
    XlEngine::instance().setSpeedLimit(kilobytesPerSecond > 0 ? std::int64_t(kilobytesPerSecond) * 1024 : 0);
}

XL_API void XL_SetUploadSpeedLimit(std::int32_t, std::int32_t) {}

XL_API std::int32_t XL_DelTempFile(const XlTaskParam *param) {
    std::string folder, fileName;
    // The URL is not read, so a record with only folder, name and tempKinds is enough. The target
    // rules are those of createFrom(), so both accept the same names.
    if (!param || !readField(param->saveFolder, &folder) || !readField(param->fileName, &fileName) ||
        !isValidTarget(folder, fileName))
        return 0;
    return XlEngine::instance().deleteTempFiles(folder, fileName, param->tempKinds) ? 1 : 0;
}

XL_API std::int32_t XL_SetProxy(const XlTaskProxyRecord *proxy) {
    // An unknown mode is refused and leaves the current setting as it was; authKind is not looked
    // at.
    if (!proxy || (proxy->mode != XlProxyDirect && proxy->mode != XlProxySystem))
        return 0;
    XlEngine::instance().setProxyMode(proxy->mode);
    return 1;
}

XL_API void XL_SetUserAgent(const char16_t *userAgent) {
    std::string text;
    // With no result to return, a refused text just leaves the previous user agent in place. A
    // line break would end the header line early.
    if (readLoose(userAgent, &text) && text.find_first_of("\r\n") == std::string::npos)
        XlEngine::instance().setUserAgent(text);
}

XL_API std::int32_t XL_GetFileSizeWithUrl(const char16_t *url, std::int64_t *size) {
    std::string text;
    return readLoose(url, &text) && isHttpUrl(text) && XlEngine::instance().fileSize(text, size) ? 1 : 0;
}

XL_API std::int32_t XL_ParseThunderPrivateUrl(const char16_t *, char16_t *, std::int32_t) {
    return 0;
}

XL_API std::int32_t XL_SetAdditionInfo(XlTaskHandle task, const char16_t *name, const char16_t *value, std::int32_t) {
    std::string headerName, headerValue;
    // The pair is joined as "name: value" below, so a colon, space or line break in the name, or a
    // line break in the value, would change what the line means.
    if (!readLoose(name, &headerName) || !readLoose(value, &headerValue) || headerName.empty() ||
        headerName.find_first_of(":\r\n ") != std::string::npos ||
        headerValue.find_first_of("\r\n") != std::string::npos)
        return 0;
    return XlEngine::instance().addRequestHeader(task, headerName + ": " + headerValue) ? 1 : 0;
}

XL_API std::int32_t XL_SetFileIdAndSize(XlTaskHandle task, const char16_t *, std::uint32_t sizeLow,
                                        std::uint32_t sizeHigh) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 0 give 4294967296; a high half with its top bit set turns negative and is
    // refused. Size 0 is a real expectation, "none" being -1.
    const std::int64_t size = std::int64_t((std::uint64_t(sizeHigh) << 32) | sizeLow);
    return size >= 0 && XlEngine::instance().setExpectedSize(task, size) ? 1 : 0;
}

XL_API std::int32_t XL_CreateTaskByThunder(const char16_t *, const char16_t *, const char16_t *, const char16_t *,
                                           const char16_t *) {
    return 1;
}

XL_API std::int32_t XL_CreateBTTaskByThunder(const char16_t *) {
    return 0;
}

XL_API XlTaskHandle XL_CreateTaskByURL(const char16_t *url, const char16_t *saveFolder, const char16_t *fileName,
                                       std::int32_t startNow) {
    std::string urlText, folder, name;
    if (!readLoose(url, &urlText) || !readLoose(saveFolder, &folder) || !readLoose(fileName, &name))
        return 0;
    // There is no resume parameter here, so matching temporary data is always continued.
    const XlTaskHandle task = createFrom(urlText, folder, name, true);
    // The handle is returned whether or not the start succeeds; XL_QueryTaskInfo shows the task's
    // state.
    if (task && startNow)
        XlEngine::instance().startTask(task);
    return task;
}
