// hall_list_bench [games] [rounds]: the real hall against the local service and the emulator
// stand-in, with an apkdb.xml of that many games (10,000 by default). Each round times the bare
// load of the list file, then starts a hall, shows it and times, from the show: the list holding
// every game's row, and the last row's item on screen once the list is scrolled to its end (as
// a user would); and the longest time, until a second after that, in which the window's event
// loop did not run (did not answer input). Prints every round and the medians.
#include "ApkDbFile.h"
#include "BenchGames.h"
#include "HallWorld.h"
#include "LogMessageHandler.h"
#include "MorvApkInfo.h"
#include "MorvLudoraEx.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

qint64 median(std::vector<qint64> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values.at(values.size() / 2);
}

struct Round {
    qint64 loadMs = 0;
    qint64 rowsMs = -1;
    qint64 lastRowMs = -1;
    qint64 longestStallMs = 0;
};

bool hasItem(QListWidget *list, int row) {
    QWidget *item = list->itemWidget(list->item(row));
    return item && item->isVisible();
}

Round runRound(const HallWorld &world, const QString &apkDb, int count) {
    Round round;
    QElapsedTimer timer;
    timer.start();
    QList<MorvApkInfo *> loaded;
    ApkDbFile::load(apkDb, &loaded);
    round.loadMs = timer.elapsed();
    const bool complete = loaded.size() == count;
    qDeleteAll(loaded);
    if (!complete)
        return round;

    auto hall = std::make_unique<MorvLudoraEx>(nullptr, world.programDir());
    auto *list = hall->findChild<QListWidget *>(QStringLiteral("gameListWidget"));
    // A tick every 5 ms while the loop runs: a long gap is a window that does not answer.
    QElapsedTimer sinceTick;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        round.longestStallMs = std::max(round.longestStallMs, sinceTick.restart());
        if (round.rowsMs < 0 && list->count() == count) {
            round.rowsMs = timer.elapsed();
            list->scrollToBottom();
        }
        if (round.rowsMs >= 0 && round.lastRowMs < 0 && hasItem(list, count - 1))
            round.lastRowMs = timer.elapsed();
    });
    QEventLoop loop;
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
        if ((round.lastRowMs >= 0 && timer.elapsed() > round.lastRowMs + 1000) || timer.elapsed() > 120000)
            loop.quit();
    });
    hall->show();
    timer.restart();
    sinceTick.start();
    heartbeat.start();
    done.start(50);
    loop.exec();
    return round;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3;

    HallWorld world;
    if (!world.start()) {
        std::fprintf(stderr, "hall_list_bench: the local service did not start\n");
        return 1;
    }
    world.writeSettings();
    // The list alone: the runtime is present, and the emulator offer is not fetched.
    world.writeControl("[Morv_NetFxInstalled]\nresult=1\n");
    world.service().setFault(QStringLiteral("/version/ajaxGetUpgradeInfo"), {500, -1, 0, false, 0});
    LogMessageHandler::setLogDirectory(world.programDir());
    qInstallMessageHandler(logMessageHandler);

    const QString apkDb = world.programDir() + QStringLiteral("/xml/apkdb.xml");
    // Installed games: the start-up pass then only shows them, as it would for most of a list.
    QList<MorvApkInfo *> games = makeBenchGames(count);
    for (MorvApkInfo *game : qAsConst(games))
        game->state = ApkState::Installed;
    QString error;
    const bool saved = ApkDbFile::save(apkDb, games, &error);
    qDeleteAll(games);
    if (!saved) {
        std::fprintf(stderr, "hall_list_bench: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("apkdb.xml of %d games: %lld bytes\n", count, QFileInfo(apkDb).size());

    std::vector<qint64> loads, rows, lastRows, stalls;
    for (int r = 0; r < rounds; ++r) {
        const Round round = runRound(world, apkDb, count);
        if (round.lastRowMs < 0) {
            std::fprintf(stderr, "hall_list_bench: round %d: the list did not fill\n", r + 1);
            return 1;
        }
        std::printf("round %d: apkdb.xml load %lld ms | hall shown -> %d rows %lld ms, last row on screen %lld ms; "
                    "longest stall %lld ms\n",
                    r + 1, round.loadMs, count, round.rowsMs, round.lastRowMs, round.longestStallMs);
        std::fflush(stdout);
        loads.push_back(round.loadMs);
        rows.push_back(round.rowsMs);
        lastRows.push_back(round.lastRowMs);
        stalls.push_back(round.longestStallMs);
    }
    std::printf("median: apkdb.xml load %lld ms | hall shown -> rows %lld ms, last row on screen %lld ms; longest "
                "stall %lld ms\n",
                median(loads), median(rows), median(lastRows), median(stalls));
    return 0;
}
