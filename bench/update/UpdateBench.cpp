// Side by side, in one run: MD5OfFile against md5sum on one file, and the package download
// (DownFile over the HTTP worker) against curl, both on loopback from the local service.
//   update_bench [--size-mib N] [--dir FOLDER] [--rounds N]
// Ours and the reference run in turn, round by round; the ratio is that of the median times,
// the reference's over ours (throughput of ours / throughput of the reference; 1.0 = as fast).
// CPU is user + sys of this process and its ended children over each run, per byte of the file.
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
        if (!timed(ours, &timings->ours, &timings->oursCpu) || !timed(theirs, &timings->theirs, &timings->theirsCpu))
            return false;
    }
    return true;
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
    if (!temp.isValid() || !writeTestFile(file, mib << 20) || !service.start()) {
        std::fprintf(stderr, "cannot set up the file or the service\n");
        return 1;
    }
    std::printf("file of %lld MiB in %s, %d rounds of ours and the reference in turn\n", static_cast<long long>(mib),
                qPrintable(temp.path()), rounds);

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
