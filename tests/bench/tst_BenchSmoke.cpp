// Each benchmark at its smallest size, in a process of its own: it ends well and its output holds
// every line of figures it prints. Those that watch the screen get an X server of their own.
#include "PrivateDisplay.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// A smoke run takes well under a minute on an idle machine; this holds on one several times slower.
constexpr int kRunMs = 420000;

} // namespace

// Each data row becomes one run of the shared test body, which starts the named program as a child
// process. A benchmark that crashes or hangs therefore fails its own row, and the rows after it
// still run.
class TestBenchSmoke : public QObject {
    Q_OBJECT

private slots:
    void benchmarkFinishesAndPrintsItsFigures_data();
    void benchmarkFinishesAndPrintsItsFigures();
};

// A new benchmark needs only a row here. The patterns check the form of a line and not how fast
// the run was: `[0-9.]+` takes a high figure as well as a low one.
void TestBenchSmoke::benchmarkFinishesAndPrintsItsFigures_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ownDisplay");
    QTest::addColumn<QStringList>("figures"); // patterns, each of one line of the output

    // Arguments are strings, as they go to the command line. `round 1: load 12 ms, save 7 ms`
    // matches the first pattern, while `load 12.5 ms` would not, since `\d+` takes whole numbers
    // only.
    QTest::newRow("games") << QStringLiteral("games_bench") << QStringList{"100"} << false
                           << QStringList{"^round 1: load \\d+ ms, save \\d+ ms$",
                                          "^mean: load [0-9.]+ ms, save [0-9.]+ ms$"};
    // Adjacent literals join into one pattern, so this row has two. The bars of the printed line
    // are escaped: a bare one would split the pattern into alternatives, and one of them would be
    // enough to pass.
    QTest::newRow("hall list") << QStringLiteral("hall_list_bench") << QStringList{"100", "1"} << false
                               << QStringList{
                                      "^round 1: apkdb.xml load \\d+ ms \\| hall shown -> mapped \\d+ ms, "
                                      "started \\d+ ms, .* longest stall \\d+ ms .* \\| deletion \\d+ ms, "
                                      "longest stall \\d+ ms \\| store pick \\d+ ms, longest stall at the "
                                      "click \\d+ ms, at the check \\d+ ms, at the install \\d+ ms \\| quit \\d+ ms",
                                      "^median: .* longest stall \\d+ ms \\| deletion \\d+ ms, longest "
                                      "stall \\d+ ms \\| store pick \\d+ ms, longest stall at the click \\d+ "
                                      "ms, at the check \\d+ ms, at the install \\d+ ms \\| quit \\d+ ms$"};
    // It starts an X server of its own, as it starts a compositing manager on it.
    QTest::newRow("hall start") << QStringLiteral("hall_start_bench") << QStringList{"1"} << false
                                << QStringList{"^hall +median [0-9.]+ s to the mapped window .* [0-9.]+ s to the "
                                               "painted store page",
                                               "^bare QtWebKit window +median [0-9.]+ s to the mapped window",
                                               "^without a compositing manager, hall / bare window: mapped window "
                                               "[0-9.]+x .* painted store page [0-9.]+x, memory [0-9.]+x$",
                                               "^with a compositing manager, hall / bare window: mapped window "
                                               "[0-9.]+x .* painted store page [0-9.]+x, memory [0-9.]+x$"};
    // `events 100` repeats the row's argument, so the two belong together when the size changes.
    QTest::newRow("collector") << QStringLiteral("collector_bench") << QStringList{"100"} << false
                               << QStringList{"^events 100, .* sent in \\d+ ms$", "^reports/s \\d+$"};
    // The two spaces after `^` are part of the printed line, and ` +` takes the padding of its
    // columns whatever its width.
    QTest::newRow("downloads") << QStringLiteral("bench_downloads") << QStringList{"1", "1"} << false
                               << QStringList{"^  own HTTP downloader +[0-9.]+ s +[0-9.]+ MiB/s",
                                              "^  download engine +[0-9.]+ s +[0-9.]+ MiB/s",
                                              "^  curl +[0-9.]+ s +[0-9.]+ MiB/s"};
    QTest::newRow("package read") << QStringLiteral("bench_package_read") << QStringList{"1"} << false
                                  << QStringList{"^fanout.apk .* median [0-9.]+ s of 1 reads",
                                                 "^backward.apk .* median [0-9.]+ s of 1 reads",
                                                 "^overlap.apk .* median [0-9.]+ s of 1 reads"};
    QTest::newRow("service requests") << QStringLiteral("bench_service_requests") << QStringList{"50", "1"} << false
                                      << QStringList{"^  one kept-open connection +\\d+ requests/s$",
                                                     "^  a connection each +\\d+ requests/s$"};
    QTest::newRow("update") << QStringLiteral("update_bench") << QStringList{"--size-mib", "1", "--rounds", "1"} << false
                            << QStringList{"^MD5 +ours +[0-9.]+ s .* ratio of medians [0-9.]+$",
                                           "^download +ours +[0-9.]+ s .* ratio of medians [0-9.]+$"};
}

void TestBenchSmoke::benchmarkFinishesAndPrintsItsFigures() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, ownDisplay);
    QFETCH(QStringList, figures);

    PrivateDisplay display;
    QProcess bench;
    if (ownDisplay) {
        QVERIFY2(display.start(), qPrintable(display.error()));
        bench.setProcessEnvironment(display.environment());
    }
    bench.start(QStringLiteral(KX_BENCH_DIR "/") + program, arguments);
    // Tells a program that is missing or can't be run from one that starts and then fails.
    QVERIFY2(bench.waitForStarted(), qPrintable(bench.errorString()));
    // Gives up after seven minutes (420000 ms). The result is checked only after the output has
    // been read, so a hung run can still show what it printed.
    const bool finished = bench.waitForFinished(kRunMs);
    if (!finished) {
        // The second wait lets the killed process end before its output is read.
        bench.kill();
        bench.waitForFinished();
    }
    const QString output = QString::fromUtf8(bench.readAllStandardOutput());
    const QString errors = QString::fromUtf8(bench.readAllStandardError());
    // Both texts go in with one `arg` call, so a `%1` inside the program's output isn't taken for
    // a placeholder. Of the errors the last 4000 characters are kept.
    const QString shown = QStringLiteral("output:\n%1\nerrors:\n%2").arg(output, errors.right(4000));
    QVERIFY2(finished, qPrintable(QStringLiteral("did not finish; ") + shown));
    // A crash leaves no meaningful exit code, so the exit status is checked first.
    QVERIFY2(bench.exitStatus() == QProcess::NormalExit && bench.exitCode() == 0, qPrintable(shown));
    for (const QString &figure : figures) {
        // With this option `^` and `$` match at every line; without it `^` would match only at the
        // start of the whole output.
        const QRegularExpression line(figure, QRegularExpression::MultilineOption);
        QVERIFY2(line.match(output).hasMatch(), qPrintable(QStringLiteral("no line matches %1; ").arg(figure) + shown));
    }
}

QTEST_GUILESS_MAIN(TestBenchSmoke)
#include "tst_BenchSmoke.moc"
