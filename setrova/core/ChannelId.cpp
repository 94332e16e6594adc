#include "ChannelId.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

QByteArray channelIdFromFileName(const QString &filePath) {
    // Only the file name counts: an underscore in a folder name carries no channel.
    const QByteArray name = QFile::encodeName(QFileInfo(filePath).fileName());
    const int underscore = name.lastIndexOf('_');
    if (underscore < 0)
        return {};
    const QByteArray rest = name.mid(underscore + 1);
    const int dot = rest.lastIndexOf('.');
    return dot < 0 ? rest : rest.left(dot);
}

const char *ChannelIdFromModuleName() {
    // The executable as the system started it (/proc/self/exe), not argv[0].
    static const QByteArray id = channelIdFromFileName(QCoreApplication::applicationFilePath());
    return id.constData();
}
