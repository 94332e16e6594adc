// hall_list_bench [games] [rounds]: the real hall against the local service and the emulator
// stand-in, with an apkdb.xml of that many games (10,000 by default), one in 33 of them a failed
// download that the hall resumes at start and that fails again (404). Each round times the bare
// load of the list file, then starts a hall, shows it and times, from the show: the list holding
// every game's row, the last row's item on screen once the list is scrolled to its end (as a
// user would), and every resumed download failed again; the longest time, until a second after
// the later of the two, in which the window's event loop did not run (did not answer input);
// and the quit, from the user's quit through the machine's shut-down to the hall's destruction.
// Prints every round and the medians.
#include "ApkDbFile.h"
#include "BenchGames.h"
#include "HallWorld.h"
#include "LogMessageHandler.h"
#include "MorvApkInfo.h"
#include "MorvLudoraEx.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPointer>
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
    qint64 failedMs = -1;
    qint64 longestStallMs = 0;
    qint64 quitMs = 0;
    bool shutDown = false; // the quit went through the machine's shut-down
    qint64 shutDownMs = 0; // of quitMs: until the shut-down's report ended the loop
};

// One in this many games resumes its download at start, and fails.
constexpr int kFailingEvery = 33;

bool isFailingGame(int index) {
    return index % kFailingEvery == 0;
}

// The list alone: the runtime is present, the emulator offer is not fetched, and the machine
// reports that it runs already (no emulator is installed: no dialog may wait for a user).
const QByteArray kStartControl = "[Morv_NetFxInstalled]\nresult=1\n[Morv_LaunchVm]\nresult=-2\n";
// At quit the emulator counts as installed, so that the hall shuts its machine down.
const QByteArray kQuitControl = "[Morv_EmulatorInstalled]\nresult=1\n";

// Server ids past the sample catalogue's, which would offer some of them an update.
constexpr int kServerIdBase = 1000000;

bool hasItem(QListWidget *list, int row) {
    QWidget *item = list->itemWidget(list->item(row));
    return item && item->isVisible();
}

// The records of the games that resume, looked up once: the checks run at every tick.
QVector<QPointer<MorvApkInfo>> failingGames(const MorvLudoraEx &hall, int count) {
    QVector<QPointer<MorvApkInfo>> found;
    for (int i = 0; i < count; i += kFailingEvery)
        found << hall.findApkByServerId(kServerIdBase + i);
    return found;
}

// Every resumed download has failed again.
bool allFailedAgain(const QVector<QPointer<MorvApkInfo>> &failing) {
    for (const QPointer<MorvApkInfo> &game : failing) {
        if (!game || game->state != ApkState::DownloadFailed || game->dlidapk != 0)
            return false;
    }
    return true;
}

Round runRound(HallWorld &world, const QString &apkDb, int count) {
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
    const QVector<QPointer<MorvApkInfo>> failing = failingGames(*hall, count);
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
        if (round.rowsMs >= 0 && round.failedMs < 0 && allFailedAgain(failing))
            round.failedMs = timer.elapsed();
    });
    QEventLoop loop;
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
        const bool settled = round.lastRowMs >= 0 && round.failedMs >= 0 &&
                             timer.elapsed() > std::max(round.lastRowMs, round.failedMs) + 1000;
        if (settled || timer.elapsed() > 600000)
            loop.quit();
    });
    hall->show();
    timer.restart();
    sinceTick.start();
    heartbeat.start();
    done.start(50);
    loop.exec();
    heartbeat.stop();
    // Quit as the user does with the emulator up: through the machine's shut-down, whose report
    // ends the event loop.
    world.writeControl(kStartControl + kQuitControl);
    const int shutdowns = world.trace(QStringLiteral("event"), QStringLiteral("Morv_ShutdownVm")).size();
    timer.restart();
    QTimer quitLimit;
    QObject::connect(&quitLimit, &QTimer::timeout, &loop, &QEventLoop::quit);
    quitLimit.start(600000);
    hall->quitApplication();
    loop.exec();
    round.shutDownMs = timer.elapsed();
    round.shutDown = world.trace(QStringLiteral("event"), QStringLiteral("Morv_ShutdownVm")).size() > shutdowns;
    hall.reset();
    round.quitMs = timer.elapsed();
    world.writeControl(kStartControl);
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
    world.writeControl(kStartControl);
    world.service().setFault(QStringLiteral("/version/ajaxGetUpgradeInfo"), {500, -1, 0, false, 0});
    LogMessageHandler::setLogDirectory(world.programDir());
    qInstallMessageHandler(logMessageHandler);

    const QString apkDb = world.programDir() + QStringLiteral("/xml/apkdb.xml");
    // Installed games: the start-up pass then only shows them, as it would for most of a list.
    QList<MorvApkInfo *> games = makeBenchGames(count, world.service().host());
    for (int i = 0; i < count; ++i) {
        MorvApkInfo *game = games.at(i);
        game->state = ApkState::Installed;
        game->serverid = kServerIdBase + i;
        if (isFailingGame(i)) {
            game->state = ApkState::DownloadFailed;
            game->serverSource =
                QStringLiteral("http://%1/files/gone/%2.apk").arg(world.service().host(), game->packagename);
            game->localSource = world.downloadDir() + QLatin1Char('/') + game->packagename + QStringLiteral(".apk");
        }
    }
    QString error;
    const bool saved = ApkDbFile::save(apkDb, games, &error);
    qDeleteAll(games);
    if (!saved) {
        std::fprintf(stderr, "hall_list_bench: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("apkdb.xml of %d games: %lld bytes\n", count, QFileInfo(apkDb).size());

    std::vector<qint64> loads, rows, lastRows, failed, stalls, quits;
    for (int r = 0; r < rounds; ++r) {
        // Inside the application's loop: the hall's quit ends it, and a loop started after a
        // quit outside it would end at once.
        Round round;
        QTimer::singleShot(0, &app, [&] {
            round = runRound(world, apkDb, count);
            QCoreApplication::quit();
        });
        app.exec();
        if (!round.shutDown) {
            std::fprintf(stderr, "hall_list_bench: round %d: the quit did not shut the machine down\n", r + 1);
            return 1;
        }
        if (round.lastRowMs < 0 || round.failedMs < 0) {
            std::fprintf(
                stderr, "hall_list_bench: round %d: the list did not fill, or resumed downloads did not fail\n", r + 1);
            return 1;
        }
        std::printf("round %d: apkdb.xml load %lld ms | hall shown -> %d rows %lld ms, last row on screen %lld ms, "
                    "%d resumed downloads failed %lld ms; longest stall %lld ms | quit %lld ms (shut-down %lld ms)\n",
                    r + 1, round.loadMs, count, round.rowsMs, round.lastRowMs,
                    (count + kFailingEvery - 1) / kFailingEvery, round.failedMs, round.longestStallMs, round.quitMs,
                    round.shutDownMs);
        std::fflush(stdout);
        loads.push_back(round.loadMs);
        rows.push_back(round.rowsMs);
        lastRows.push_back(round.lastRowMs);
        failed.push_back(round.failedMs);
        stalls.push_back(round.longestStallMs);
        quits.push_back(round.quitMs);
    }
    std::printf("median: apkdb.xml load %lld ms | hall shown -> rows %lld ms, last row on screen %lld ms, resumed "
                "downloads failed %lld ms; longest stall %lld ms | quit %lld ms\n",
                median(loads), median(rows), median(lastRows), median(failed), median(stalls), median(quits));
    return 0;
}
