/*
 * Turns the result code of a game install into the Chinese text shown to the user and tells which
 * failures may pass on a second try. Both functions look only at the code.
 */
#include "InstallDescriptions.h"
#include "Morvane.h"

namespace InstallDescriptions {

QString text(int code) {
    switch (code) {
    case morvane::Ok:
        return QStringLiteral("安装成功");
    case morvane::VmNotRunning:
        return QStringLiteral("安卓模拟器尚未启动，请稍后重试");
    case morvane::Cancelled:
        return QStringLiteral("安装被中断：模拟器已关闭");
    case morvane::ApkFileMissing:
        return QStringLiteral("安装包文件不存在或无法读取");
    case morvane::ApkInvalid:
        return QStringLiteral("安装包已损坏，请重新下载");
    case morvane::ApkVersionDowngrade:
        return QStringLiteral("模拟器中已安装了更高版本的游戏");
    case morvane::ApkStorageFull:
        return QStringLiteral("模拟器存储空间不足，请清理后重试");
    case morvane::ApkStorageError:
        return QStringLiteral("写入模拟器存储失败，请重试");
    default:
        // A code without its own text shows its number, so 301 ends in "错误码：301" and can still be
        // told apart.
        return QStringLiteral("游戏安装失败（错误码：%1）").arg(code);
    }
}

bool retryable(int code) {
    return code == morvane::VmNotRunning || code == morvane::Cancelled || code == morvane::ApkStorageError;
}

} // namespace InstallDescriptions
