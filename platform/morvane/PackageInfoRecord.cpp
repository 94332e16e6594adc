/*
 * Package details become fixed-size, zero-padded text fields, and a record whose identifying
 * fields do not fit is handed back all zero.
 */
#include "PackageInfoRecord.h"

#include <cstring>

namespace PackageInfoRecord {

bool copyText(char *buffer, int capacity, const QByteArray &text) {
    if (!buffer || capacity <= 0)
        return false;
    // One byte is kept for the NUL. With capacity 4 and the UTF-8 bytes 61 62 c3 a9, n starts at
    // 3, sees a9 and backs up to 2, leaving "ab".
    int n = qMin(text.size(), capacity - 1);
    const bool cut = n < text.size();
    // Never end inside a multi-byte character: back up over continuation bytes.
    if (cut)
        while (n > 0 && (uchar(text.at(n)) & 0xc0) == 0x80)
            --n;
    std::memcpy(buffer, text.constData(), size_t(n));
    std::memset(buffer + n, 0, size_t(capacity - n));
    return !cut;
}

bool fill(const ApkPackage &p, MorvanePackageInfo *info) {
    std::memset(info, 0, sizeof *info);
    const bool whole = copyText(info->packageName, sizeof info->packageName, p.packageName.toLocal8Bit()) &&
                       copyText(info->launchActivity, sizeof info->launchActivity, p.launchActivity.toLocal8Bit());
    copyText(info->versionCode, sizeof info->versionCode, QByteArray::number(p.versionCode));
    copyText(info->versionName, sizeof info->versionName, p.versionName.toLocal8Bit());
    copyText(info->label, sizeof info->label, p.label.toLocal8Bit());
    // Clears whatever was already copied, so no shortened name remains.
    if (!whole)
        std::memset(info, 0, sizeof *info);
    return whole;
}

} // namespace PackageInfoRecord
