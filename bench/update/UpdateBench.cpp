// Side by side, in one run: MD5OfFile against md5sum on one file, and the package download
// (DownFile over the HTTP worker) against curl, both on loopback from the local service.
//   update_bench [--size-mib N] [--dir FOLDER] [--rounds N]
// Ours and the reference run in turn, round by round, each side first in every other round; the
// ratio is that of the median times, the reference's over ours (throughput of ours / throughput
// of the reference; 1.0 = as fast). CPU is user + sys of this process and its ended children
// over each run, per byte of the file.
// Both sides run on the cores the bench was given (taskset -c 0,1 update_bench: two cores; all
// of them: the first two), the service on the machine's other cores, so that neither downloader
// shares its cores with the server it reads from.
#include <DownFile.h>
#include <MD5.h>
#include <TestEnvironment.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

class Waiter : public DownFile::DownFileEntrust {
public:
    void OnDownFileEnd(bool ok) override {
        this->ok = ok;
        done.release();
    }
    void OnDownFileProgress(quint64, quint64, unsigned, float) override {}
    bool ok = false;
    QSemaphore done;
};

bool writeTestFile(const QString &path, qint64 bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint64 x = 0x9E3779B97F4A7C15ull;
    for (qint64 written = 0; written < bytes; written += block.size()) {
        for (int i = 0; i + 8 <= block.size(); i += 8) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            memcpy(block.data() + i, &x, 8);
        }
        if (file.write(block.constData(), std::min<qint64>(block.size(), bytes - written)) < 0)
            return false;
    }
    return true;
}

// Wall times of ours and the reference, taken in turn round by round so that a change in the
// machine's load weighs on both alike; false when a run failed. Dirty pages of earlier runs
// are written out first, so that no run pays for another's.
struct Timings {
    QVector<double> ours;
    QVector<double> theirs;
    QVector<double> oursCpu;
    QVector<double> theirsCpu;
};

// User + sys so far of this process and of the children it has waited for (the service runs on).
double cpuSeconds() {
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

bool timed(const std::function<bool()> &run, QVector<double> *times, QVector<double> *cpu) {
    ::sync();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    if (!run())
        return false;
    times->append(timer.nsecsElapsed() / 1e9);
    cpu->append(cpuSeconds() - cpuBefore);
    return true;
}

bool alternate(int rounds, const std::function<bool()> &ours, const std::function<bool()> &theirs, Timings *timings) {
    for (int i = 0; i < rounds; ++i) {
        const auto runOurs = [&] { return timed(ours, &timings->ours, &timings->oursCpu); };
        const auto runTheirs = [&] { return timed(theirs, &timings->theirs, &timings->theirsCpu); };
        if (!(i % 2 == 0 ? runOurs() && runTheirs() : runTheirs() && runOurs()))
            return false;
    }
    return true;
}

QString coreList(const cpu_set_t &cores) {
    QStringList numbers;
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (CPU_ISSET(core, &cores))
            numbers << QString::number(core);
    }
    return numbers.join(QLatin1Char(','));
}

// The downloaders' cores and the service's: the given ones (or the first two of all) and the rest.
struct Cores {
    cpu_set_t downloaders;
    cpu_set_t service;
};

Cores splitCores() {
    cpu_set_t given;
    CPU_ZERO(&given);
    sched_getaffinity(0, sizeof given, &given);
    cpu_set_t online;
    CPU_ZERO(&online);
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    for (long core = 0; core < count && core < CPU_SETSIZE; ++core)
        CPU_SET(core, &online);
    Cores cores;
    CPU_ZERO(&cores.downloaders);
    if (CPU_EQUAL(&given, &online)) {
        for (int core = 0, taken = 0; core < CPU_SETSIZE && taken < 2; ++core) {
            if (CPU_ISSET(core, &given))
                CPU_SET(core, &cores.downloaders), ++taken;
        }
    } else {
        cores.downloaders = given;
    }
    CPU_XOR(&cores.service, &online, &cores.downloaders);
    CPU_AND(&cores.service, &cores.service, &online);
    return cores;
}

double median(QVector<double> times) {
    std::sort(times.begin(), times.end());
    const int n = times.size();
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

bool runTool(const QString &program, const QStringList &args, QByteArray *output = nullptr) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

void report(const char *what, bool ok, const Timings &timings, const char *reference, double mib) {
    if (!ok) {
        std::printf("%-10s failed after %d rounds\n", what, int(timings.ours.size()));
        return;
    }
    const double ours = median(timings.ours);
    const double theirs = median(timings.theirs);
    std::printf("%-10s ours %7.3f s %8.1f MiB/s | %-7s %7.3f s %8.1f MiB/s | ratio of medians %.2f\n", what, ours,
                mib / ours, reference, theirs, mib / theirs, theirs / ours);
    const double bytes = mib * double(1 << 20);
    const double oursCpu = median(timings.oursCpu);
    const double theirsCpu = median(timings.theirsCpu);
    std::printf("%-10s CPU ours %.3f s (%.2f ns/byte) | %-7s %.3f s (%.2f ns/byte) | CPU per byte %.2fx the reference's\n",
                what, oursCpu, oursCpu * 1e9 / bytes, reference, theirsCpu, theirsCpu * 1e9 / bytes, oursCpu / theirsCpu);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const char *name, const QString &fallback) {
        const int at = args.indexOf(QLatin1String(name));
        return at > 0 ? args.value(at + 1) : fallback;
    };
    const qint64 mib = option("--size-mib", QStringLiteral("1024")).toLongLong();
    const int rounds = std::max(1, option("--rounds", QStringLiteral("3")).toInt());
    QTemporaryDir temp(option("--dir", QDir::tempPath()) + QStringLiteral("/update_bench-XXXXXX"));
    TestSystemRoot root;
    LocalService service(temp.filePath(QStringLiteral("served")));
    const QString file = temp.filePath(QStringLiteral("served/package.7z"));
    if (!temp.isValid() || !writeTestFile(file, mib << 20)) {
        std::fprintf(stderr, "cannot set up the file\n");
        return 1;
    }
    // The service inherits the cores this thread has when it starts it; every thread started
    // afterwards (the download's worker, curl, md5sum) those of the downloaders.
    const Cores cores = splitCores();
    if (CPU_COUNT(&cores.service) == 0) {
        std::fprintf(stderr, "no core left for the service beside the downloaders' %s\n",
                     qPrintable(coreList(cores.downloaders)));
        return 1;
    }
    const bool serviceStarted = sched_setaffinity(0, sizeof cores.service, &cores.service) == 0 && service.start();
    if (!serviceStarted || sched_setaffinity(0, sizeof cores.downloaders, &cores.downloaders) != 0) {
        std::fprintf(stderr, "cannot start the service on cores %s\n", qPrintable(coreList(cores.service)));
        return 1;
    }
    std::printf("file of %lld MiB in %s, %d rounds of ours and the reference in turn; downloaders on cores %s, "
                "the service on %s\n",
                static_cast<long long>(mib), qPrintable(temp.path()), rounds, qPrintable(coreList(cores.downloaders)),
                qPrintable(coreList(cores.service)));

    QByteArray ourDigest, theirDigest;
    Timings md5;
    const bool md5Ok = alternate(
        rounds, [&] { return !(ourDigest = MD5OfFile(file)).isEmpty(); },
        [&] {
            const bool ok = runTool(QStringLiteral("md5sum"), {file}, &theirDigest);
            theirDigest = theirDigest.left(32);
            return ok;
        },
        &md5);
    if (ourDigest != theirDigest)
        std::printf("digests differ: %s / %s\n", ourDigest.constData(), theirDigest.constData());
    report("MD5", md5Ok, md5, "md5sum", double(mib));

    const QString url = QStringLiteral("http://%1/package.7z").arg(service.host());
    const QString target = temp.filePath(QStringLiteral("download.7z"));
    auto downloaded = [&] {
        const bool whole = QFileInfo(target).size() == (mib << 20);
        QFile::remove(target);
        return whole;
    };
    DownFile downFile;
    Timings download;
    const bool downloadOk = alternate(
        rounds,
        [&] {
            Waiter waiter;
            downFile.SetEntrust(&waiter);
            downFile.Start(url, target);
            waiter.done.acquire();
            return waiter.ok && downloaded();
        },
        [&] {
            return runTool(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), target, url}) &&
                   downloaded();
        },
        &download);
    report("download", downloadOk, download, "curl", double(mib));
    return 0;
}
