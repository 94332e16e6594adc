/*
 * Prepares the fixed-size records handed to the engine. Each fill function clears the record,
 * copies the texts with a bounds check and sets the few numbers that differ from zero; if one text
 * is too long, it clears the record again so that no half-filled one is left.
 */
#include "XlTaskRecords.h"

#include <cstring>

namespace {

template <std::size_t N> bool copyText(char16_t (&field)[N], const QString &text) {
    // The equal case is refused too, as the terminating zero needs a place: a field of 4 units
    // takes "abc" but not "abcd". Lengths count UTF-16 units.
    if (std::size_t(text.size()) >= N)
        return false;
    std::memcpy(field, text.utf16(), std::size_t(text.size()) * sizeof(char16_t));
    field[text.size()] = 0;
    return true;
}

bool fillTarget(XlTaskParam *param, const QString &fileName, const QString &folder) {
    return copyText(param->fileName, fileName) && copyText(param->saveFolder, folder);
}

} // namespace

namespace XlTaskRecords {

bool fillCreateRecord(XlTaskParam *param, const QString &url, const QString &fileName, const QString &folder) {
    *param = XlTaskParam{};
    if (!copyText(param->url, url) || !fillTarget(param, fileName, folder)) {
        *param = XlTaskParam{};
        return false;
    }
    param->resume = 1;
    param->connections = 1;
    return true;
}

bool fillDefaultRecord(XlTaskParam *param, const QString &fileName, const QString &folder) {
    *param = XlTaskParam{};
    if (!fillTarget(param, fileName, folder)) {
        *param = XlTaskParam{};
        return false;
    }
    param->tempKinds = XlTempData | XlTempInfo;
    param->connections = 1;
    return true;
}

void resetTaskInfo(XlTaskInfo *info) {
    *info = XlTaskInfo{};
    info->state = XlStateUnqueried;
    info->progress = 0.0f;
    info->transferring = 0;
    info->speed = 0.0f;
}

} // namespace XlTaskRecords
