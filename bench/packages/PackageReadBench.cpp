// Writes crafted packages (a label fanned over 299,000 configurations, a label at the end of
// references that each point back at chunks already read, a manifest of overlapping strings)
// and reads each in a child process of its own, round by round, printing the median read time,
// the outcome and the child's peak resident memory.
// Run by hand: build-*/bench-bin/bench_package_read [rounds] [folder] (made when missing)
// One read alone, for /usr/bin/time -v: bench_package_read --read <package>
#include "ApkReader.h"
#include "ApkWriter.h"
#include "ArscWriter.h"
#include "AndroidResources.h"
#include "CraftedPackages.h"
#include "PeakMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace CraftedPackages;

bool writePackage(const QString &path, const ZipEntries &entries) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(ApkWriter::zip(entries)) > 0;
}

// The label of every configuration refers to an icon value spread over as many others.
ZipEntries fannedPackage() {
    SampleApp app;
    app.packageName = QStringLiteral("com.example.fanout");
    app.label = QStringLiteral("unused");
    app.labelAsResource = true;
    const int fan = 299000;
    QVector<ResourceConfiguration> configurations;
    configurations.reserve(2 * fan);
    for (int i = 0; i < fan; ++i)
        configurations.append({2, 120, {{AndroidRes::Reference, ArscContent::iconId}}, 36, 16});
    for (int i = 0; i < fan; ++i)
        configurations.append({1, 480, {{AndroidRes::String, 0}}, 36, 16});
    return {{QStringLiteral("AndroidManifest.xml"), ApkWriter::manifest(app)},
            {QStringLiteral("resources.arsc"), resourceTable({QStringLiteral("扇出名称")}, configurations)}};
}

// Each step from the label to its text refers back to a value of the label's type, found only
// in its last configuration, after 560,000 others: the reader passes over the table once for
// each of the four steps.
ZipEntries backwardPackage() {
    SampleApp app;
    app.packageName = QStringLiteral("com.example.backward");
    app.label = QStringLiteral("unused");
    app.labelAsResource = true;
    const quint32 label = ArscContent::appNameId;
    const ResourceValue early{AndroidRes::String, 1};
    QVector<ResourceConfiguration> configurations{{2, 240, {early, early, early, early, early}, 36, 16}};
    const int others = 560000;
    configurations.reserve(others + 2);
    for (int i = 0; i < others; ++i)
        configurations.append({1, 480, {{AndroidRes::String, 0}}, 36, 16});
    configurations.append({2,
                           0,
                           {{AndroidRes::Reference, label + 1},
                            {AndroidRes::Reference, label + 2},
                            {AndroidRes::Reference, label + 3},
                            {AndroidRes::Reference, label + 4},
                            {AndroidRes::String, 0}},
                           36,
                           16});
    return {{QStringLiteral("AndroidManifest.xml"), ApkWriter::manifest(app)},
            {QStringLiteral("resources.arsc"),
             resourceTable({QStringLiteral("回指名称"), QStringLiteral("高密度名称")}, configurations)}};
}

ZipEntries overlappingPackage() {
    return {{QStringLiteral("AndroidManifest.xml"),
             overlappingStringsManifest(QStringLiteral("com.example.overlap"), 32767)}};
}

int readOne(const QString &path) {
    QElapsedTimer timer;
    timer.start();
    QString error;
    const std::optional<ApkPackage> package = ApkReader::read(path, &error);
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("%.6f %.1f %s\n", seconds, peakResidentMiB(), package ? qPrintable(QStringLiteral("read: ") + package->label)
                                               : qPrintable(QStringLiteral("refused: ") + error));
    return 0;
}

struct Run {
    double seconds = -1;
    double peakMiB = -1;
    QString outcome;
};

Run runChild(const QString &path) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--read"), path});
    Run run;
    child.waitForFinished(-1);
    const QString out = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    run.seconds = out.section(QLatin1Char(' '), 0, 0).toDouble();
    run.peakMiB = out.section(QLatin1Char(' '), 1, 1).toDouble();
    run.outcome = out.section(QLatin1Char(' '), 2);
    return run;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--read")
        return readOne(QString::fromLocal8Bit(argv[2]));
    const int rounds = std::max(1, argc > 1 ? QByteArray(argv[1]).toInt() : 5);
    QTemporaryDir temp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make the folder %s\n", qPrintable(folder));
        return 1;
    }
    const QList<QPair<QString, ZipEntries>> packages{{QStringLiteral("fanout.apk"), fannedPackage()},
                                                      {QStringLiteral("backward.apk"), backwardPackage()},
                                                      {QStringLiteral("overlap.apk"), overlappingPackage()}};
    for (const auto &package : packages) {
        const QString path = folder + QLatin1Char('/') + package.first;
        if (!writePackage(path, package.second)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::vector<double> times;
        double peak = 0;
        QString outcome;
        for (int round = 0; round < rounds; ++round) {
            const Run run = runChild(path);
            times.push_back(run.seconds);
            peak = std::max(peak, run.peakMiB);
            outcome = run.outcome;
        }
        std::sort(times.begin(), times.end());
        std::printf("%-12s %7.1f KiB  median %.3f s of %d reads  peak memory %5.1f MiB  %s\n", qPrintable(package.first),
                    QFileInfo(path).size() / 1024.0, times[times.size() / 2], rounds, peak, qPrintable(outcome));
    }
    return 0;
}
