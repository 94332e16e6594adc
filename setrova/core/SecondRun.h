#pragma once
#include <QByteArray>
#include <QString>

// An installer run on a machine where the product is installed (installedKx: the KX.exe the
// uninstall entry names, which exists): it only queues its channel id in the channel.dat beside
// KX.exe and wakes the running KX with MSG_CHANNEL_ADDED, or starts KX when none runs. KX then
// looks the queued ids up. Nothing is shown and nothing is installed. False (the reason on
// standard error) when channel.dat could not be written.
bool RunSecondRun(const QString &installedKx, const QByteArray &channelId);
