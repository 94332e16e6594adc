// games_bench [games]: writes a game list of that many games (10,000 by default), then loads and
// saves it again several times and prints the times.
#include "ApkDbFile.h"
#include "BenchGames.h"
#include "MorvApkInfo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Times ApkDbFile on a large list in a temporary folder. An untimed save of generated records
// makes the file; each round then loads it into new records and saves those to the same path, so
// later rounds read what the round before wrote. A failed step or a wrong number of games ends the
// run with exit code 1.
constexpr int kRounds = 5;

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("xml/apkdb.xml"));
    // Nothing is fetched: the addresses only fill the file.
    QList<MorvApkInfo *> games = makeBenchGames(count, QStringLiteral("files.invalid"));
    QString error;
    if (!ApkDbFile::save(path, games, &error)) {
        std::fprintf(stderr, "games_bench: %s\n", qPrintable(error));
        return 1;
    }
    // The list holds plain pointers that the caller owns; the rounds load records of their own.
    qDeleteAll(games);
    std::printf("apkdb.xml of %d games: %lld bytes\n", count, QFileInfo(path).size());

    qint64 loadTotal = 0, saveTotal = 0;
    for (int round = 0; round < kRounds; ++round) {
        QList<MorvApkInfo *> loaded;
        QElapsedTimer timer;
        timer.start();
        // The size is compared as well, so that a partial load is not timed as a full one.
        if (ApkDbFile::load(path, &loaded, &error) != ApkDbFile::LoadResult::Loaded || loaded.size() != count) {
            std::fprintf(stderr, "games_bench: load gave %d games: %s\n", int(loaded.size()), qPrintable(error));
            return 1;
        }
        // restart() returns the load's time and begins the save's from zero.
        const qint64 loadMs = timer.restart();
        if (!ApkDbFile::save(path, loaded, &error)) {
            std::fprintf(stderr, "games_bench: %s\n", qPrintable(error));
            return 1;
        }
        const qint64 saveMs = timer.elapsed();
        // Freed after both times are taken, so that deleting the records counts in neither.
        qDeleteAll(loaded);
        loadTotal += loadMs;
        saveTotal += saveMs;
        std::printf("round %d: load %lld ms, save %lld ms\n", round + 1, loadMs, saveMs);
    }
    // The totals are cast first to keep the fraction: 412 ms over 5 rounds prints 82.4.
    std::printf("mean: load %.1f ms, save %.1f ms\n", double(loadTotal) / kRounds, double(saveTotal) / kRounds);
    return 0;
}
