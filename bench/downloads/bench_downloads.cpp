// Downloads one 512 MiB file from the local service on loopback with the own HTTP downloader,
// with the download engine and with curl, alternating them round by round, and prints the
// median transfer times, the ratio of each median to curl's, the median CPU time (user + sys of
// the whole process) per byte against curl's, and each one's peak memory.
// Every download runs in a process of its own (this program again, or curl), whose peak
// resident set is that download's alone.
// Run by hand: build-*/bench-bin/bench_downloads [MiB] [rounds] [only: http|engine|curl]
#include "DownloadManager.h"
#include "PeakMemory.h"
#include "RecordingDelegate.h"
#include "TestEnvironment.h"
#include "XLDLImpl.h"
#include "XlTaskRecords.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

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

// Seconds for one download into `target`, or -1 when it failed; run in the child.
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

struct Measured {
    double seconds = -1;
    double cpuSeconds = -1; // user + sys of the whole child
    double peakMiB = -1;
};

double secondsOf(const timeval &t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// Runs argv as a child whose standard output is the seconds its transfer took, watching its
// peak memory until it ends.
Measured runChild(const std::vector<std::string> &arguments) {
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    Measured measured;
    int status = 0;
    rusage usage{};
    while (spawned == 0 && wait4(pid, &status, WNOHANG, &usage) == 0) {
        measured.peakMiB = std::max(measured.peakMiB, peakResidentMiB(pid));
        QThread::msleep(2);
    }
    QByteArray text;
    char buffer[256];
    ssize_t got;
    while (spawned == 0 && (got = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, int(got));
    close(out[0]);
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    measured.seconds = ok ? seconds : -1;
    measured.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
    return measured;
}

// One download in this process, as the child of a round: "--run http|engine <url> <target>".
int runOne(const QByteArray &kind, const QUrl &url, const QString &target) {
    const double seconds = kind == "http" ? ownHttp(url, target) : engine(url, target);
    if (seconds < 0)
        return 1;
    std::printf("%.6f\n", seconds);
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "--run")
        return runOne(argv[2], QUrl(QString::fromLocal8Bit(argv[3])), QString::fromLocal8Bit(argv[4]));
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
    const std::string url = QStringLiteral("http://%1/bench.bin").arg(service.host()).toStdString();
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    struct Runner {
        const char *name;
        std::vector<std::string> argv; // the target file is appended, or put in for curl's "-o"
    };
    std::vector<Runner> runs;
    if (only.isEmpty() || only == "http")
        runs.push_back({"own HTTP downloader", {self, "--run", "http", url}});
    if (only.isEmpty() || only == "engine")
        runs.push_back({"download engine", {self, "--run", "engine", url}});
    if (only.isEmpty() || only == "curl")
        runs.push_back({"curl", {"curl", "-sS", "--noproxy", "*", "-w", "%{time_total}", url, "-o"}});
    std::vector<std::vector<double>> times(runs.size());
    std::vector<std::vector<double>> cpu(runs.size());
    std::vector<double> peaks(runs.size(), 0);
    // Alternating round by round, so that a busy moment of the machine does not favour one.
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const QString target = downloads.filePath(QStringLiteral("out-%1.bin").arg(i));
            std::vector<std::string> argv = runs[i].argv;
            argv.push_back(target.toStdString());
            const Measured measured = runChild(argv);
            if (measured.seconds < 0 || QFileInfo(target).size() != size) {
                std::fprintf(stderr, "%s failed\n", runs[i].name);
                return 1;
            }
            times[i].push_back(measured.seconds);
            cpu[i].push_back(measured.cpuSeconds);
            peaks[i] = std::max(peaks[i], measured.peakMiB);
            QFile::remove(target);
        }
    }
    std::printf("%lld MiB from %s: median time of %d rounds, highest peak memory\n", static_cast<long long>(mebibytes),
                url.c_str(), rounds);
    const bool withCurl = only.isEmpty();
    const double curlSeconds = withCurl ? median(times.back()) : 0;
    const double curlCpu = withCurl ? median(cpu.back()) : 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const double seconds = median(times[i]);
        std::printf("  %-20s %7.3f s %8.1f MiB/s  peak memory %6.1f MiB", runs[i].name, seconds,
                    double(mebibytes) / seconds, peaks[i]);
        const double cpuSeconds = median(cpu[i]);
        std::printf("  CPU %6.3f s (%.2f ns/byte)", cpuSeconds, cpuSeconds * 1e9 / double(size));
        if (withCurl)
            std::printf("  %.2fx of curl's speed, %.2fx its CPU per byte", curlSeconds / seconds, cpuSeconds / curlCpu);
        std::printf("\n");
    }
    return 0;
}
