/*
 * Reads a package file's details through the emulator library and turns them into a game record or
 * just a name and version. Both public functions go through readInfo(), which refuses a missing
 * library function or an irregular file before the library sees the path.
 */
#include "PackageFile.h"

#include "MorvApkInfo.h"
#include "MorvaneApi.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PackageFile {

namespace {

// Opened without blocking and looked at: a FIFO's open would wait for a writer on the GUI thread,
// and a device or a folder is no package either.
bool isRegularFile(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A file this user may not open for reading therefore counts as no package too.
    if (fd < 0)
        return false;
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    ::close(fd);
    return regular;
}

bool readInfo(const MorvaneApi &api, const QString &path, MorvanePackageInfo *info) {
    if (!api.Morv_getPackageInfo || !isRegularFile(path))
        return false;
    *info = MorvanePackageInfo{};
    // Any result other than NotAPackage counts as read, so callers must still judge the texts
    // themselves.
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
    // Allocated only after the checks, so the early returns have nothing to free; the caller owns
    // the record.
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

// Unlike newRecord(), this does not check the package name. On false both outputs keep their old
// values.
bool identify(const MorvaneApi &api, const QString &path, QString *packageName, qint32 *versionCode) {
    MorvanePackageInfo info;
    if (!readInfo(api, path, &info))
        return false;
    *packageName = MorvaneApi::bufferText(info.packageName);
    *versionCode = MorvApkInfo::decimalOrZero(MorvaneApi::bufferText(info.versionCode));
    return true;
}

} // namespace PackageFile
