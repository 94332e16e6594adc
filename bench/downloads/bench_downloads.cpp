// Downloads one 512 MiB file from the local service on loopback with the own HTTP downloader,
// with the download engine and with curl, and prints the times and the speed ratios.
// Run by hand: build-*/bench-bin/bench_downloads [MiB] [rounds] [only: http|engine|curl]
#include "DownloadManager.h"
#include "RecordingDelegate.h"
#include "TestEnvironment.h"
#include "XLDLImpl.h"
#include "XlTaskRecords.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QString kEnginePath = QStringLiteral(KX_PROGRAM_DIR "/libxldl.so");

bool writeFile(const QString &path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(4 << 20, Qt::Uninitialized);
    for (int i = 0; i < chunk.size(); ++i)
        chunk[i] = char((i * 2654435761u) >> 24);
    for (qint64 written = 0; written < size; written += chunk.size()) {
        if (file.write(chunk.constData(), qMin<qint64>(chunk.size(), size - written)) < 0)
            return false;
    }
    return true;
}

// Seconds for one download into `target`, or -1 when it failed.
using Run = std::function<double(const QString &target)>;

double ownHttp(const QUrl &url, const QString &target) {
    const QString folder = QFileInfo(target).absolutePath();
    RecordingDelegate owner(folder, folder);
    DownloadManager manager(&owner, new XLDLImpl(kEnginePath));
    QEventLoop loop;
    owner.onFinished = [&](int) { loop.quit(); };
    owner.onError = [&](const RecordingDelegate::Error &) { loop.quit(); };
    QElapsedTimer timer;
    timer.start();
    manager.start(url, QFileInfo(target).fileName(), folder, false);
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    manager.shutdown();
    return owner.errors.isEmpty() ? seconds : -1;
}

double engine(const QUrl &url, const QString &target) {
    XLDLImpl binding(kEnginePath);
    if (!binding.init())
        return -1;
    XlTaskParam param;
    XlTaskRecords::fillCreateRecord(&param, url.toString(), QFileInfo(target).fileName(),
                                    QFileInfo(target).absolutePath());
    QElapsedTimer timer;
    timer.start();
    const XlTaskHandle handle = binding.createTask(&param);
    if (!handle || !binding.startTask(handle))
        return -1;
    XlTaskInfo info;
    do {
        QThread::msleep(2);
        XlTaskRecords::resetTaskInfo(&info);
        binding.queryTaskInfoEx(handle, &info);
    } while (info.state != XlStateFinished && info.state != XlStateFailed);
    const double seconds = timer.nsecsElapsed() / 1e9;
    binding.deleteTask(handle);
    binding.unInit();
    return info.state == XlStateFinished ? seconds : -1;
}

double curl(const QUrl &url, const QString &target) {
    QElapsedTimer timer;
    timer.start();
    const int code =
        QProcess::execute(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--noproxy"),
                                                   QStringLiteral("*"), QStringLiteral("-o"), target, url.toString()});
    return code == 0 ? timer.nsecsElapsed() / 1e9 : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const qint64 mebibytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 512;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    const QByteArray only = argc > 3 ? QByteArray(argv[3]) : QByteArray();
    const qint64 size = mebibytes << 20;

    TestSystemRoot root;
    LocalService service;
    QTemporaryDir downloads;
    if (!writeFile(service.filesRoot() + "/bench.bin", size) || !service.start()) {
        std::fprintf(stderr, "cannot prepare the local service\n");
        return 1;
    }
    const QUrl url(QStringLiteral("http://%1/bench.bin").arg(service.host()));
    std::vector<std::pair<const char *, Run>> runs;
    if (only.isEmpty() || only == "http")
        runs.push_back({"own HTTP downloader", [&](const QString &t) { return ownHttp(url, t); }});
    if (only.isEmpty() || only == "engine")
        runs.push_back({"download engine", [&](const QString &t) { return engine(url, t); }});
    if (only.isEmpty() || only == "curl")
        runs.push_back({"curl", [&](const QString &t) { return curl(url, t); }});
    std::vector<std::vector<double>> times(runs.size());
    // Interleaved rounds, so that a busy moment of the machine does not favour one of them.
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const QString target = downloads.filePath(QStringLiteral("out-%1.bin").arg(i));
            const double seconds = runs[i].second(target);
            if (seconds < 0 || QFileInfo(target).size() != size) {
                std::fprintf(stderr, "%s failed\n", runs[i].first);
                return 1;
            }
            times[i].push_back(seconds);
            QFile::remove(target);
        }
    }
    std::printf("%lld MiB from %s, median of %d rounds\n", static_cast<long long>(mebibytes),
                qPrintable(url.toString()), rounds);
    const bool withCurl = only.isEmpty();
    const double curlSeconds = withCurl ? median(times.back()) : 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const double seconds = median(times[i]);
        std::printf("  %-20s %7.3f s %8.1f MiB/s", runs[i].first, seconds, double(mebibytes) / seconds);
        if (withCurl)
            std::printf("  %.2fx of curl's speed", curlSeconds / seconds);
        std::printf("\n");
    }
    return 0;
}
