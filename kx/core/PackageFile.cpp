#include "PackageFile.h"

#include "MorvApkInfo.h"
#include "MorvaneApi.h"

#include <QFileInfo>

namespace PackageFile {

namespace {

bool readInfo(const MorvaneApi &api, const QString &path, MorvanePackageInfo *info) {
    if (!api.Morv_getPackageInfo)
        return false;
    *info = MorvanePackageInfo{};
    return api.Morv_getPackageInfo(path.toLocal8Bit().constData(), info) != morvane::NotAPackage;
}

} // namespace

MorvApkInfo *newRecord(const MorvaneApi &api, const QString &path) {
    MorvanePackageInfo info;
    if (!readInfo(api, path, &info))
        return nullptr;
    const QString packageName = MorvaneApi::bufferText(info.packageName);
    if (!MorvApkInfo::isValidPackageName(packageName))
        return nullptr;
    auto *game = new MorvApkInfo;
    game->localSource = path;
    game->name = MorvaneApi::bufferText(info.label);
    game->packagename = packageName;
    game->activity = MorvaneApi::bufferText(info.launchActivity);
    game->versioncode = MorvApkInfo::decimalOrZero(MorvaneApi::bufferText(info.versionCode));
    game->version = MorvaneApi::bufferText(info.versionName);
    game->installtime = QTime::currentTime();
    game->size = quint32(QFileInfo(path).size());
    return game;
}

bool identify(const MorvaneApi &api, const QString &path, QString *packageName, qint32 *versionCode) {
    MorvanePackageInfo info;
    if (!readInfo(api, path, &info))
        return false;
    *packageName = MorvaneApi::bufferText(info.packageName);
    *versionCode = MorvApkInfo::decimalOrZero(MorvaneApi::bufferText(info.versionCode));
    return true;
}

} // namespace PackageFile
