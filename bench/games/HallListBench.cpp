// hall_list_bench [games] [rounds]: the real hall against the local service and the emulator
// stand-in, with an apkdb.xml of that many games (10,000 by default), one in 33 of them a failed
// download that the hall resumes at start and that fails again (404). Each round starts from the
// same files, times the bare load of the list file, then makes a hall, shows it and times, from
// the show: the window mapped, the hall's start-up finished (started()), the list holding every
// game's row, the last row's item on screen once the list is scrolled to its end (as a user
// would), and every resumed download failed again. Then a user's deletion of a game
// (卸载应用 → 确定) until its record is gone and its save has replaced the list file, and a quit of the list
// as it stands on disk, from the user's quit through the machine's shut-down to the hall's
// destruction. A tick every 5 ms on the GUI thread measures the stalls (the event loop did not
// run, the window did not answer input): the longest from the show until a second after the
// start-up's work is done, and the longest from the click on 确定 until a second after the
// deletion is done. Then a store pick of a game the list does not have (下载 in the store), with
// the longest stall in each of its three parts: the click with the package's download until
// the file is there, its MD5 check until the install is queued, and the install until its
// save is on its way to the disk (and a second after). Prints every round and the medians; a
// round that gives up names what it still waits for.
#include "ApkDbFile.h"
#include "BenchGames.h"
#include "HallWorld.h"
#include "LogMessageHandler.h"
#include "MorvApkInfo.h"
#include "MorvGameListItem.h"
#include "MorvLudoraEx.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

qint64 median(std::vector<qint64> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values.at(values.size() / 2);
}

// The longest gap between ticks, and when it began.
struct Stalls {
    qint64 longestMs = 0;
    qint64 longestAtMs = 0; // of the round's clock
    int over200 = 0;
    void add(qint64 gapMs, qint64 endedAtMs) {
        if (gapMs > 200)
            ++over200;
        if (gapMs > longestMs) {
            longestMs = gapMs;
            longestAtMs = endedAtMs - gapMs;
        }
    }
};

struct Round {
    qint64 loadMs = 0;
    qint64 mappedMs = -1;
    qint64 startedMs = -1;
    qint64 rowsMs = -1;
    qint64 lastRowMs = -1;
    qint64 failedMs = -1;
    Stalls start;
    qint64 deletionMs = -1; // from the click on 确定 until the record is gone and the file replaced
    Stalls deletion;
    qint64 pickMs = -1; // from the store pick until its install is saved
    Stalls pick;        // the click and the download
    Stalls check;
    Stalls install;
    qint64 quitMs = -1;
    qint64 shutDownMs = 0; // of quitMs: until the shut-down's report ended the loop
    bool quitWroteList = false;
    QString gaveUp; // what the round still waited for when it gave up
};

// One in this many games resumes its download at start, and fails.
constexpr int kFailingEvery = 33;
constexpr int kLimitMs = 600000;

bool isFailingGame(int index) {
    return index % kFailingEvery == 0;
}

QString packageOf(int index) {
    return QStringLiteral("com.kestrix.bench.game%1").arg(index);
}

// The list alone: the runtime is present and the emulator offer is not fetched; the machine
// starts from the edition the build makes, so that the store pick installs for real.
const QByteArray kStartControl = "[Morv_NetFxInstalled]\nresult=1\n";
// At quit the emulator counts as installed, so that the hall shuts its machine down.
const QByteArray kQuitControl = "[Morv_EmulatorInstalled]\nresult=1\n";

// Server ids past the sample catalogue's, which would offer some of them an update.
constexpr int kServerIdBase = 1000000;

bool hasItem(QListWidget *list, int row) {
    QWidget *item = list->itemWidget(list->item(row));
    return item && item->isVisible();
}

// Identifies one version of a file: a replacing save gives it a new inode.
struct FileStamp {
    ino_t inode = 0;
    timespec modified{};
    bool operator==(const FileStamp &o) const {
        return inode == o.inode && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileStamp stampOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_ino, st.st_mtim};
}

// The records of the games that resume, looked up by package once the hall has its list (the
// checks run at every tick); false while some are not listed yet.
bool lookUpFailing(const MorvLudoraEx &hall, int count, QVector<QPointer<MorvApkInfo>> *found) {
    found->clear();
    for (int i = 0; i < count; i += kFailingEvery) {
        MorvApkInfo *game = hall.findApkByPackage(packageOf(i));
        if (!game)
            return false;
        *found << game;
    }
    return true;
}

// Every resumed download has failed again: each game reported a failed download since the
// start (its record was failed already before the resume) and has no task left.
bool allFailedAgain(const QVector<QPointer<MorvApkInfo>> &failing, const QSet<const MorvApkInfo *> &reported) {
    if (reported.size() < failing.size())
        return false;
    for (const QPointer<MorvApkInfo> &game : failing) {
        if (!game || game->state != ApkState::DownloadFailed || game->dlidapk != 0)
            return false;
    }
    return true;
}

// An installed game's item among the rows on screen at the list's end: what the user deletes.
MorvGameListItem *installedItemNearTheEnd(QListWidget *list) {
    for (int row = list->count() - 1; row >= std::max(0, list->count() - 50); --row) {
        auto *item = qobject_cast<MorvGameListItem *>(list->itemWidget(list->item(row)));
        if (item && item->isVisible() && item->apkInfo()->state == ApkState::Installed)
            return item;
    }
    return nullptr;
}

// The item's 卸载应用 entry, as its context menu offers it; null when it offers none.
QAction *uninstallEntry(MorvGameListItem *item) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), item->mapToGlobal(QPoint(20, 20)));
    QCoreApplication::sendEvent(item, &event);
    const QList<QMenu *> menus = item->findChildren<QMenu *>();
    for (QMenu *menu : menus) {
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("卸载应用") && action->isEnabled())
                return action;
        }
    }
    return nullptr;
}

// The yes button of the visible confirmation; null while none shows.
QAbstractButton *visibleConfirmation() {
    QWidget *dialog = visibleTopLevel(QStringLiteral("MorvYesNoDialog"));
    auto *yes = dialog ? dialog->findChild<QAbstractButton *>(QStringLiteral("yesBtn")) : nullptr;
    return yes && yes->isVisible() && yes->isEnabled() ? yes : nullptr;
}

// Runs the loop until done() holds, checking it every 50 ms; gives up at the limit.
bool runUntil(const std::function<bool()> &done, const QElapsedTimer &clock) {
    QEventLoop loop;
    QTimer check;
    bool held = false;
    QObject::connect(&check, &QTimer::timeout, [&] {
        held = done();
        if (held || clock.elapsed() > kLimitMs)
            loop.quit();
    });
    check.start(50);
    loop.exec();
    return held;
}

// Notes the first exposure of the window it watches.
class FirstExposure : public QObject {
public:
    FirstExposure(QWindow *window, std::function<void()> exposed) : m_exposed(std::move(exposed)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            m_exposed();
        }
        return false;
    }

private:
    std::function<void()> m_exposed;
};

Round runRound(HallWorld &world, const QString &apkDb, int count) {
    Round round;
    QElapsedTimer timer;
    timer.start();
    QList<MorvApkInfo *> loaded;
    ApkDbFile::load(apkDb, &loaded);
    round.loadMs = timer.elapsed();
    const bool complete = loaded.size() == count;
    qDeleteAll(loaded);
    if (!complete) {
        round.gaveUp = QStringLiteral("the bare load of apkdb.xml");
        return round;
    }

    auto hall = std::make_unique<MorvLudoraEx>(nullptr, world.programDir());
    auto *list = hall->findChild<QListWidget *>(QStringLiteral("gameListWidget"));
    QVector<QPointer<MorvApkInfo>> failing;
    QSet<const MorvApkInfo *> reportedFailed;
    bool failingKnown = false;
    QObject context;
    // Once every resuming game is listed: their failure reports from then on are counted.
    const auto watchFailing = [&] {
        failingKnown = lookUpFailing(*hall, count, &failing);
        for (const QPointer<MorvApkInfo> &game : qAsConst(failing)) {
            if (failingKnown)
                QObject::connect(game, &MorvApkInfo::ApkDownloadFail, &context,
                                 [&](MorvApkInfo *failed) { reportedFailed.insert(failed); });
        }
    };
    QObject::connect(hall.get(), &MorvLudoraEx::started, [&] {
        round.startedMs = timer.elapsed();
        watchFailing();
    });

    // A tick every 5 ms while a loop runs: a long gap is a window that does not answer.
    Stalls *stalls = &round.start;
    QElapsedTimer sinceTick;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        stalls->add(sinceTick.restart(), timer.elapsed());
        if (round.startedMs >= 0 && !failingKnown)
            watchFailing();
        if (round.rowsMs < 0 && list->count() == count) {
            round.rowsMs = timer.elapsed();
            list->scrollToBottom();
        }
        if (round.rowsMs >= 0 && round.lastRowMs < 0 && hasItem(list, count - 1))
            round.lastRowMs = timer.elapsed();
        if (failingKnown && round.failedMs < 0 && allFailedAgain(failing, reportedFailed))
            round.failedMs = timer.elapsed();
    });
    const auto stillWaiting = [&] {
        QStringList waits;
        if (round.mappedMs < 0)
            waits << QStringLiteral("the window's map");
        if (round.startedMs < 0)
            waits << QStringLiteral("started()");
        else if (!failingKnown)
            waits << QStringLiteral("every resuming game listed");
        if (round.rowsMs < 0)
            waits << QStringLiteral("%1 of %2 rows").arg(list->count()).arg(count);
        else if (round.lastRowMs < 0)
            waits << QStringLiteral("the last row's item on screen");
        if (failingKnown && round.failedMs < 0) {
            const auto pending = std::count_if(failing.begin(), failing.end(), [&](const QPointer<MorvApkInfo> &g) {
                return !g || !reportedFailed.contains(g) || g->state != ApkState::DownloadFailed || g->dlidapk != 0;
            });
            waits << QStringLiteral("%1 of %2 resumed downloads to fail").arg(pending).arg(failing.size());
        }
        return waits.join(QStringLiteral(", "));
    };

    hall->winId(); // its window, to watch for the first exposure
    FirstExposure exposure(hall->windowHandle(), [&] { round.mappedMs = timer.elapsed(); });
    hall->show();
    timer.restart();
    sinceTick.start();
    heartbeat.start();
    const bool settled = runUntil(
        [&] {
            return round.mappedMs >= 0 && round.lastRowMs >= 0 && round.failedMs >= 0 &&
                   timer.elapsed() > std::max(round.lastRowMs, round.failedMs) + 1000;
        },
        timer);
    heartbeat.stop();
    if (!settled) {
        round.gaveUp = stillWaiting();
        return round;
    }

    // The deletion: 卸载应用 on a game's row, then 确定 in the confirmation, which runs its own loop.
    MorvGameListItem *item = installedItemNearTheEnd(list);
    QAction *entry = item ? uninstallEntry(item) : nullptr;
    if (!entry) {
        round.gaveUp = QStringLiteral("an installed game's row with 卸载应用 on screen");
        return round;
    }
    const QPointer<MorvApkInfo> deleted = item->apkInfo();
    const FileStamp beforeDeletion = stampOf(apkDb);
    qint64 clickedMs = -1;
    qint64 deletedMs = -1;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (clickedMs >= 0)
            return;
        if (QAbstractButton *yes = visibleConfirmation()) {
            stalls = &round.deletion;
            clickedMs = timer.elapsed();
            sinceTick.restart();
            heartbeat.start();
            QTest::mouseClick(yes, Qt::LeftButton);
        }
    });
    answer.start(20);
    QTimer::singleShot(0, entry, &QAction::trigger);
    const bool removed = runUntil(
        [&] {
            // Its save is on its way to the disk: none is due any more, and one replaced the file.
            if (deletedMs < 0 && clickedMs >= 0 && !deleted && !hall->apkDbSaveIsDue() &&
                !(stampOf(apkDb) == beforeDeletion))
                deletedMs = timer.elapsed();
            return deletedMs >= 0 && timer.elapsed() > deletedMs + 1000;
        },
        timer);
    answer.stop();
    heartbeat.stop();
    if (!removed) {
        round.gaveUp = clickedMs < 0 ? QStringLiteral("the confirmation of the deletion")
                       : deleted     ? QStringLiteral("the deleted game's record to go")
                                     : QStringLiteral("the deletion's save of apkdb.xml");
        return round;
    }
    round.deletionMs = deletedMs - clickedMs;

    // The store pick: the game's download from the service, its check and its install.
    const QJsonObject sample = HallWorld::newestSample(kRacer);
    auto *pick = new MorvApkInfo;
    pick->packagename = kRacer;
    pick->name = sample.value(QStringLiteral("label")).toString();
    pick->serverid = HallWorld::serverId(kRacer);
    pick->versioncode = sample.value(QStringLiteral("versionCode")).toInt();
    pick->version = sample.value(QStringLiteral("versionName")).toString();
    pick->md5 = sample.value(QStringLiteral("md5")).toString();
    const QString served = QStringLiteral("http://%1/apks/").arg(world.service().host());
    pick->serverSource = served + sample.value(QStringLiteral("file")).toString();
    pick->icon = served + sample.value(QStringLiteral("icon")).toString();
    const QString packageFile = world.downloadDir() + QLatin1Char('/') + kRacer + QStringLiteral(".apk");
    const QPointer<MorvApkInfo> picked = pick;
    QObject pickContext;
    // Each tick's gap counts for the part under way before the tick; the part moves on after.
    QObject::connect(&heartbeat, &QTimer::timeout, &pickContext, [&] {
        if (!picked)
            return;
        if (stalls == &round.pick && QFile::exists(packageFile))
            stalls = &round.check;
        if (stalls == &round.check && picked->state != ApkState::Downloading)
            stalls = &round.install;
    });
    qint64 pickedMs = -1;
    qint64 savedMs = -1;
    QTimer::singleShot(0, [&] {
        stalls = &round.pick;
        pickedMs = timer.elapsed();
        sinceTick.restart();
        heartbeat.start();
        hall->openStorePick(pick);
    });
    const bool installed = runUntil(
        [&] {
            if (savedMs < 0 && pickedMs >= 0 && picked && picked->state == ApkState::Installed &&
                stalls == &round.install && !hall->apkDbSaveIsDue())
                savedMs = timer.elapsed();
            return savedMs >= 0 && timer.elapsed() > savedMs + 1000;
        },
        timer);
    heartbeat.stop();
    if (!installed) {
        round.gaveUp = !picked                                ? QStringLiteral("the store pick's record")
                       : stalls == &round.pick                ? QStringLiteral("the store pick's download")
                       : stalls == &round.check               ? QStringLiteral("the store pick's check")
                       : picked->state != ApkState::Installed ? QStringLiteral("the store pick's install")
                                                              : QStringLiteral("the store pick's save");
        return round;
    }
    round.pickMs = savedMs - pickedMs;

    // Quit as the user does with the emulator up: through the machine's shut-down, whose report
    // ends the event loop. The list is as the deletion's save left it (a second after it was
    // handed to the writer: on the disk).
    const FileStamp beforeQuit = stampOf(apkDb);
    world.writeControl(kStartControl + kQuitControl);
    const int shutdowns = world.trace(QStringLiteral("event"), QStringLiteral("Morv_ShutdownVm")).size();
    timer.restart();
    QEventLoop loop;
    QTimer quitLimit;
    QObject::connect(&quitLimit, &QTimer::timeout, &loop, &QEventLoop::quit);
    quitLimit.start(kLimitMs);
    hall->quitApplication();
    loop.exec();
    round.shutDownMs = timer.elapsed();
    const bool shutDown = world.trace(QStringLiteral("event"), QStringLiteral("Morv_ShutdownVm")).size() > shutdowns;
    hall.reset();
    round.quitMs = timer.elapsed();
    round.quitWroteList = !(stampOf(apkDb) == beforeQuit);
    world.writeControl(kStartControl);
    if (!shutDown)
        round.gaveUp = QStringLiteral("the machine's shut-down at quit");
    return round;
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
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
    if (!world.installBuiltEdition()) {
        std::fprintf(stderr, "hall_list_bench: the emulator edition is not registered\n");
        return 1;
    }
    world.service().setFault(QStringLiteral("/version/ajaxGetUpgradeInfo"), {500, -1, 0, false, 0});
    LogMessageHandler::setLogDirectory(world.programDir());
    qInstallMessageHandler(logMessageHandler);

    const QString apkDb = world.programDir() + QStringLiteral("/xml/apkdb.xml");
    const QString downloadXml = world.programDir() + QStringLiteral("/xml/download.xml");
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
    // Every round starts from this list and no download records.
    const QByteArray pristine = readAll(apkDb);
    std::printf("apkdb.xml of %d games: %lld bytes\n", count, qint64(pristine.size()));

    std::vector<qint64> loads, mapped, started, rows, lastRows, failed, stalls, deletions, deletionStalls, picks,
        pickStalls, checkStalls, installStalls, quits;
    for (int r = 0; r < rounds; ++r) {
        QFile::remove(downloadXml);
        QFile::remove(world.downloadDir() + QLatin1Char('/') + kRacer + QStringLiteral(".apk"));
        if (!writeAll(apkDb, pristine)) {
            std::fprintf(stderr, "hall_list_bench: cannot write %s\n", qPrintable(apkDb));
            return 1;
        }
        // Inside the application's loop: the hall's quit ends it, and a loop started after a
        // quit outside it would end at once.
        Round round;
        QTimer::singleShot(0, &app, [&] {
            round = runRound(world, apkDb, count);
            QCoreApplication::quit();
        });
        app.exec();
        if (!round.gaveUp.isEmpty()) {
            std::fprintf(stderr, "hall_list_bench: round %d gave up waiting for %s\n", r + 1, qPrintable(round.gaveUp));
            return 1;
        }
        std::printf("round %d: apkdb.xml load %lld ms | hall shown -> mapped %lld ms, started %lld ms, %d rows "
                    "%lld ms, last row on screen %lld ms, %d resumed downloads failed %lld ms; longest stall %lld ms "
                    "at %lld ms, %d over 200 ms | deletion %lld ms, longest stall %lld ms | store pick %lld ms, "
                    "longest stall at the click %lld ms, at the check %lld ms, at the install %lld ms | quit %lld ms "
                    "(shut-down %lld ms), list %s\n",
                    r + 1, round.loadMs, round.mappedMs, round.startedMs, count, round.rowsMs, round.lastRowMs,
                    (count + kFailingEvery - 1) / kFailingEvery, round.failedMs, round.start.longestMs,
                    round.start.longestAtMs, round.start.over200, round.deletionMs, round.deletion.longestMs,
                    round.pickMs, round.pick.longestMs, round.check.longestMs, round.install.longestMs, round.quitMs,
                    round.shutDownMs, round.quitWroteList ? "written" : "not written");
        std::fflush(stdout);
        loads.push_back(round.loadMs);
        mapped.push_back(round.mappedMs);
        started.push_back(round.startedMs);
        rows.push_back(round.rowsMs);
        lastRows.push_back(round.lastRowMs);
        failed.push_back(round.failedMs);
        stalls.push_back(round.start.longestMs);
        deletions.push_back(round.deletionMs);
        deletionStalls.push_back(round.deletion.longestMs);
        picks.push_back(round.pickMs);
        pickStalls.push_back(round.pick.longestMs);
        checkStalls.push_back(round.check.longestMs);
        installStalls.push_back(round.install.longestMs);
        quits.push_back(round.quitMs);
    }
    std::printf("median: apkdb.xml load %lld ms | hall shown -> mapped %lld ms, started %lld ms, rows %lld ms, last "
                "row on screen %lld ms, resumed downloads failed %lld ms; longest stall %lld ms | deletion %lld ms, "
                "longest stall %lld ms | store pick %lld ms, longest stall at the click %lld ms, at the check %lld ms, "
                "at the install %lld ms | quit %lld ms\n",
                median(loads), median(mapped), median(started), median(rows), median(lastRows), median(failed),
                median(stalls), median(deletions), median(deletionStalls), median(picks), median(pickStalls),
                median(checkStalls), median(installStalls), median(quits));
    return 0;
}
