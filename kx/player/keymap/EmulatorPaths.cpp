/*
 * Looks up the emulator's settings in the 32-bit registry view and builds the folder paths that
 * the player uses. Registry values are read afresh at each call, while the player's own folder
 * paths are formed once and only their existence is checked again.
 */
#include "EmulatorPaths.h"

#include <win/Registry.h>

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace {
const QString kGuestKey = QStringLiteral("SOFTWARE\\Vemuro_582_dt\\Guests\\Android");

// The fallback stands in for a missing value only; a stored 0 is returned as 0.
int frameBufferValue(win::Registry &registry, const QString &name, int fallback) {
    const auto value = registry.value(win::Hive::LocalMachine, EmulatorRegistry::frameBufferKey(), name, win::View32);
    return value ? int(value->toDWord()) : fallback;
}

// A folder of ours: formed once, created again whenever it has gone.
QString ensuredFolder(const QString &path) {
    if (!QDir(path).exists())
        QDir().mkpath(path);
    return path;
}
} // namespace

namespace EmulatorRegistry {
QString frameBufferKey() {
    return kGuestKey + QStringLiteral("\\FrameBuffer\\0");
}

QString sharedFolderKey() {
    return kGuestKey + QStringLiteral("\\SharedFolder\\5");
}
} // namespace EmulatorRegistry

QSize emulatorFrameSize() {
    win::Registry registry;
    return QSize(frameBufferValue(registry, QStringLiteral("WindowWidth"), 960),
                 frameBufferValue(registry, QStringLiteral("WindowHeight"), 600));
}

int emulatorFrameDepth() {
    win::Registry registry;
    return frameBufferValue(registry, QStringLiteral("Depth"), 0);
}

QString keyMapFolder() {
    QString path = win::Registry().stringValue(win::Hive::LocalMachine, EmulatorRegistry::sharedFolderKey(),
                                               QStringLiteral("Path"), QString(), win::View32);
    // Checked before the suffix is added, or an unset path would turn into "/UserFiles/".
    if (path.isEmpty())
        return {};
    // "C:\Share" comes out as "C:/Share/UserFiles/".
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path + QStringLiteral("/UserFiles/");
}

QString appDirPath() {
    return QCoreApplication::applicationDirPath();
}

QString playerDataDir() {
    // Kept from the first call on, which must come after the application object exists, since the
    // program folder is asked from it.
    static const QString path = appDirPath() + QStringLiteral("/PlayerData/");
    return ensuredFolder(path);
}

QString captureDir() {
    static const QString path =
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QStringLiteral("/KXCapture/");
    return ensuredFolder(path);
}
