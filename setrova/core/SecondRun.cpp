/*
 * Passes a channel id to the installed product, first through channel.dat and then by a window
 * message or a start of KX, so that the id is already written when KX wakes.
 */
#include "SecondRun.h"

#include "ChannelFileWriter.h"
#include "InstallerMessages.h"

#include <win/Shell.h>
#include <win/WindowDirectory.h>

#include <QFileInfo>

bool RunSecondRun(const QString &installedKx, const QByteArray &channelId) {
    // A channel.dat that cannot be written still lets KX be woken.
    QString error;
    WriteChannelFile(QFileInfo(installedKx).absolutePath() + QStringLiteral("/channel.dat"), channelId, false, &error);
    if (!error.isEmpty())
        qCritical("installer: %s", qPrintable(error));
    const win::WindowHandle kx = win::WindowDirectory::findByTitle(QStringLiteral("Kestrix助手"));
    if (kx)
        win::WindowDirectory::post(kx, MSG_CHANNEL_ADDED, 0, 0);
    else
        win::openDocument(installedKx);
    // Only the write decides the result; main() turns false into exit code 1.
    return error.isEmpty();
}
