/*
 * Implements the game record: its process-wide ticket, the checks on package names and numbers,
 * and the members through which other classes raise its signals. Each emit member passes the
 * record itself, so one slot can serve many records. None of them touches the state, so the caller
 * has to write it first.
 */
#include "MorvApkInfo.h"

#include <QMetaType>
#include <atomic>

namespace {
// Incremented before use, so tickets start at 1 and the first eventContext() is not null.
std::atomic<quintptr> lastTicket{0};
}

MorvApkInfo::MorvApkInfo() : m_ticket(++lastTicket) {
    static const int metaTypeId = qRegisterMetaType<MorvApkInfo *>("MorvApkInfo*");
    Q_UNUSED(metaTypeId)
}

bool MorvApkInfo::isValidPackageName(const QString &name) {
    if (name.size() > kMaxPackageNameLength)
        return false;
    // True at the start and after a dot. The next dot then refuses ".a" and "a..b", and the final
    // return refuses "a." and the empty name.
    bool segmentEmpty = true;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u == '.') {
            if (segmentEmpty)
                return false;
            segmentEmpty = true;
        } else if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_') {
            segmentEmpty = false;
        } else {
            return false;
        }
    }
    return !segmentEmpty;
}

qint32 MorvApkInfo::decimalOrZero(const QString &text) {
    bool ok = false;
    // toInt() also fails on overflow, so "2147483648" gives 0, just as "12a" does.
    const qint32 value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

bool MorvApkInfo::isUninstalling() const {
    return state == ApkState::Uninstalling || state == ApkState::UninstallQueued;
}

void MorvApkInfo::emitUpdateDownloadProgress(uint downloaded, uint total) {
    emit UpdateDownloadProgress(this, downloaded, total);
}

void MorvApkInfo::emitDownloadFinished() {
    emit DownloadFinished(this);
}
void MorvApkInfo::emitVmLaunched() {
    emit VmLaunched(this);
}
void MorvApkInfo::emitVmShutdown() {
    emit VmShutdown(this);
}
void MorvApkInfo::emitVmInstallFinished() {
    emit VmInstallFinished(this);
}
void MorvApkInfo::emitVmInstalling() {
    emit VmInstalling(this);
}
void MorvApkInfo::emitApkLaunch() {
    emit ApkLaunch(this);
}
void MorvApkInfo::emitApkLaunchFinished() {
    emit ApkLaunchFinished(this);
}
void MorvApkInfo::emitApkInstallFinished() {
    emit ApkInstallFinished(this);
}
void MorvApkInfo::emitApkUninstallFinished() {
    emit ApkUninstallFinished(this);
}
void MorvApkInfo::emitApkDownloadFail() {
    emit ApkDownloadFail(this);
}
void MorvApkInfo::emitApkInstallFail() {
    emit ApkInstallFail(this);
}
void MorvApkInfo::emitApkNeedUpdate() {
    emit ApkNeedUpdate(this);
}
void MorvApkInfo::emitIconDownloadFinished() {
    emit IconDownloadFinished(this);
}
