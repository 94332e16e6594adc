#pragma once
#include "MorvApkInfo.h"

#include <QList>
#include <QString>
#include <QTime>

// Records of that many games with every field set (the caller owns them), their files at
// host ("127.0.0.1:<port>"); the states cycle through every state a record may have.
inline QList<MorvApkInfo *> makeBenchGames(int count, const QString &host) {
    QList<MorvApkInfo *> games;
    for (int i = 0; i < count; ++i) {
        auto *g = new MorvApkInfo;
        g->serverid = i + 1;
        g->packagename = QStringLiteral("com.kestrix.bench.game%1").arg(i);
        g->name = QStringLiteral("基准游戏 %1 \"&\"").arg(i);
        g->icon = QStringLiteral("http://%1/apks/%2.png").arg(host, g->packagename);
        g->serverSource = QStringLiteral("http://%1/apks/%2-3.apk").arg(host, g->packagename);
        g->localSource = QStringLiteral("/home/user/EmuDownloadedFiles/%1.apk").arg(g->packagename);
        g->activity = g->packagename + QStringLiteral(".MainActivity");
        g->channelKey = QString::number(1000 + i);
        g->versioncode = i % 50;
        g->version = QStringLiteral("1.%1.0").arg(i % 50);
        g->md5 = QStringLiteral("56e0917d1f5243f6cef28b23cbfabf3b");
        g->installtime = QTime(i % 24, i % 60, i % 60);
        g->state = i % 12 == 3 ? 0 : i % 12;
        g->size = quint32(1000000 + i);
        games << g;
    }
    return games;
}
