#include "MorvSettingsApply.h"

#include "DownloadManager.h"
#include "EmulatorPaths.h"
#include "MorvApkInfo.h"

#include <win/Registry.h>

#include <QUrl>
#include <QtDebug>

namespace MorvSettingsApply {

Outcome apply(UserSettings &live, const UserSettings &edited, const QString &dataDir, const Downloads &downloads) {
    if (!UserSettings::setAutostart(edited.isAutoStart))
        qWarning("Can not %s the autostart value", edited.isAutoStart ? "write" : "remove");
    const bool engineSwitched = edited.useXunlei != live.useXunlei;
    live = edited;
    // Closing that quits asks no more; confirmation only guards hiding to the tray.
    if (!live.minWhenClosed)
        live.quitConfirm = false;
    QString error;
    const bool saved = live.save(dataDir, &error);
    if (!saved)
        qWarning("Settings not saved: %s", qPrintable(error));

    Outcome outcome;
    outcome.emuTaskId = downloads.emuTaskId;
    if (engineSwitched)
        outcome = switchDownloadEngine(downloads, live.useXunlei);
    outcome.settingsSaved = saved;
    if (!writeEmulatorResolution(live.resolution))
        qWarning("Can not write the emulator's frame-buffer size");
    return outcome;
}

Outcome switchDownloadEngine(const Downloads &downloads, bool useXunlei) {
    Outcome outcome;
    outcome.engineSwitched = true;
    outcome.emuTaskId = downloads.emuTaskId;
    if (!downloads.manager)
        return outcome;
    downloads.manager->stopAll(true, true);
    if (downloads.emuTaskId != 0) {
        outcome.emuTaskId =
            downloads.manager->start(QUrl(downloads.emuUrl, QUrl::TolerantMode),
                                     QStringLiteral("MorvCore_") + downloads.emuVersion, downloads.cacheDir, useXunlei);
        outcome.emuRestarted = true;
    }
    for (MorvApkInfo *game : downloads.games) {
        if (game->state != ApkState::Downloading)
            continue;
        if (downloads.startGameDownload)
            downloads.startGameDownload(game);
        game->emitUpdateDownloadProgress(0, 100);
    }
    return outcome;
}

QSize frameSizeFor(qint32 resolution) {
    switch (resolution) {
    case 0:
        return {960, 600};
    case 1:
        return {1440, 900};
    case 2:
        return {1920, 1200};
    default:
        return {};
    }
}

bool writeEmulatorResolution(qint32 resolution) {
    const QSize size = frameSizeFor(resolution);
    if (!size.isValid())
        return true;
    win::Registry registry;
    const QString key = EmulatorRegistry::frameBufferKey();
    const auto width = registry.value(win::Hive::LocalMachine, key, QStringLiteral("WindowWidth"), win::View32);
    if ((width ? qint64(width->toDWord()) : 0) == size.width())
        return true;
    const auto set = [&](const char *name, int value) {
        return registry.setDWord(win::Hive::LocalMachine, key, QLatin1String(name), quint32(value), win::View32);
    };
    return set("WindowWidth", size.width()) && set("WindowHeight", size.height()) && set("GuestWidth", size.width()) &&
           set("GuestHeight", size.height());
}

} // namespace MorvSettingsApply
