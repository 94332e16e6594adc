/*
 * Gives a host program two C entry points for upgrades. CallFirstRun clears an old Update.exe,
 * then either hands over to an updater that is already running and ends the process, or stores the
 * callback and starts the background check. CallMenu starts the updater program with the version
 * and appid on its command line.
 */
#include "Halvex.h"

#include "HalvexCheck.h"

#include <UpgradeService.h>
#include <win/Processes.h>
#include <win/WindowDirectory.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <unistd.h>

#define HALVEX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr quint32 MSG_UPDATER_ACTIVATE = 0x467;

// Without a Qt application object applicationDirPath cannot be used, so the link to the running
// executable is followed instead.
QString hostFolder() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path();
}

QByteArray text(const char *s) {
    return s ? QByteArray(s) : QByteArray();
}

void deleteStaleUpdater() {
    const QString stale = hostFolder() + QStringLiteral("/Update.exe");
    // A folder of that name is left alone; a missing file or a failed removal does not hold up the
    // caller.
    if (!QFileInfo(stale).isDir())
        QFile::remove(stale);
}

} // namespace

HALVEX_EXPORT void CallFirstRun(const char *version, const char *appid, UpgradeCallback callback, void *context) {
    deleteStaleUpdater();
    if (const win::WindowHandle updater = win::WindowDirectory::findByProperty(QStringLiteral("Update"))) {
        // The running updater raises itself on this message. _exit: no static destructor may
        // wait on a transfer of the host.
        win::WindowDirectory::post(updater, MSG_UPDATER_ACTIVATE);
        _exit(0);
    }
    // Stored first, because the check thread may report at any moment after start.
    HalvexCheck::store(callback, context);
    HalvexCheck::start(UpgradeService::fromDeployment().checkUrl(text(appid), text(version)));
}

HALVEX_EXPORT void CallMenu(const char *version, const char *appid) {
    const QStringList arguments{QStringLiteral("-MeunOpenRun"),
                                QStringLiteral("-VersionInfo:") + QString::fromLocal8Bit(text(version)),
                                QStringLiteral("-UDID:") + QString::fromLocal8Bit(text(appid))};
    win::startDetached(hostFolder() + QStringLiteral("/KX_Update.exe"), arguments);
}
