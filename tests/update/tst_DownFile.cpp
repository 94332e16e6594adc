// The package download into a file and its speed meter, against the local service.
#include "TrickleServer.h"
#include "UpgradeFixture.h"

#include <DownFile.h>

#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

namespace {

// The tests block on ends without running an event loop, so the end has to come from another
// thread. For that reason ok is written before the release and read after the acquire.
class Progress : public DownFile::DownFileEntrust {
public:
    void OnDownFileEnd(bool ok) override {
        this->ok = ok;
        ends.release();
    }
    void OnDownFileProgress(quint64 received, quint64 total, unsigned speed, float fraction) override {
        samples.append({received, total, speed, fraction});
    }
    struct Sample {
        quint64 received, total;
        unsigned speed;
        float fraction;
    };
    bool ok = false;
    QSemaphore ends;
    QVector<Sample> samples;
};

// Keeps just the latest report. meter() reads it straight after OnTimer(), which works because the
// meter reports within that call.
class Samples : public DownLoadManger::DownLoadMangerEntrust {
public:
    void OnDownLoadSpeed(quint64 received, quint64 total, unsigned speed, float fraction) override {
        last = {received, total, speed, fraction};
    }
    Progress::Sample last{};
};

// The run length of 251 divides neither 1024 nor 10000, so a block written at the wrong offset
// changes the content. The seed tells the packages apart: one starts at 'a', the other at 'z'.
QByteArray pattern(int size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i % 251);
    return bytes;
}

// A missing file and an empty one both give an empty array, so the comparison proves something
// only against non-empty content.
QByteArray fileContent(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The service and its packages are shared, while the target folder is new for each test and data
// row. The tests either run a whole DownFile and examine the file, the end signal and the folder,
// or feed DownLoadManger by hand to check its arithmetic.
class TestDownFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void downloadWithProgress();
    void failedDownloads_data();
    void failedDownloads();
    void stalledDownloadFails_data();
    void stalledDownloadFails();
    void slowDownloadCompletes();
    void secondDownloadReplacesTheFirst();
    void meter_data();
    void meter();
    void meterBeyond4GiB();

private:
    bool download(DownFile &downFile, Progress &progress, const QString &path);
    std::unique_ptr<UpgradeFixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_target;
};

void TestDownFile::initTestCase() {
    m_fixture = std::make_unique<UpgradeFixture>();
    QVERIFY(m_fixture->start());
    QVERIFY(m_fixture->writeFile(QStringLiteral("pkg/full.7z"), pattern(3 << 20, 'a')));
    QVERIFY(m_fixture->writeFile(QStringLiteral("pkg/small.7z"), pattern(1000, 'z')));
    QVERIFY(m_fixture->writeFile(QStringLiteral("pkg/empty.7z"), QByteArray()));
}

void TestDownFile::init() {
    m_target = std::make_unique<QTemporaryDir>();
}

bool TestDownFile::download(DownFile &downFile, Progress &progress, const QString &path) {
    downFile.SetEntrust(&progress);
    // The meter lives as long as the DownFile. Without this, a second download would continue the
    // byte count of the first. Reset() clears the count but keeps the total, as meter() shows.
    downFile.manger().Reset();
    downFile.Start(m_fixture->url(path), m_target->filePath(QStringLiteral("full.7z")));
    // The owner's one-second timer drives the meter; here the test thread ticks until the end.
    QDeadlineTimer deadline(60000);
    // Each failed acquire waits up to 10 ms, so the meter ticks roughly every 10 ms and a fast
    // local transfer still yields samples.
    while (!progress.ends.tryAcquire(1, 10)) {
        downFile.manger().OnTimer();
        if (deadline.hasExpired())
            return false;
    }
    // Bytes that arrived between the last tick and the end have not been reported yet. This tick
    // delivers them, and the checks that the last sample shows the full size depend on it.
    downFile.manger().OnTimer();
    return true;
}

void TestDownFile::downloadWithProgress() {
    Progress progress;
    DownFile downFile;
    QVERIFY(download(downFile, progress, QStringLiteral("/pkg/full.7z")));
    QVERIFY2(progress.ok, qPrintable(downFile.lastError()));
    QCOMPARE(fileContent(m_target->filePath(QStringLiteral("full.7z"))), pattern(3 << 20, 'a'));

    const quint64 size = 3 << 20;
    QVERIFY(!progress.samples.isEmpty());
    quint64 previous = 0;
    quint64 kib = 0;
    for (const Progress::Sample &sample : qAsConst(progress.samples)) {
        QVERIFY(sample.received >= previous);
        // Ticks start before the response headers are in, so early samples may still have a total
        // of 0.
        QVERIFY(sample.total == size || sample.total == 0);
        QVERIFY(sample.fraction >= 0.0f && sample.fraction <= 1.0f);
        // Rounding loses less than 1 KiB per tick. For 3072 KiB and, say, 40 samples, the sum must
        // therefore lie between 3032 and 3072.
        kib += sample.speed;
        previous = sample.received;
    }
    const Progress::Sample &last = progress.samples.last();
    QCOMPARE(last.received, size);
    QCOMPARE(last.total, size);
    QCOMPARE(last.fraction, 1.0f);
    // Each speed is the KiB since the tick before, rounded down: together at most the whole.
    QVERIFY(kib <= size / 1024 && kib + progress.samples.size() >= size / 1024);
    const QVector<QJsonObject> requests = m_fixture->service().requestsTo(QStringLiteral("/pkg/full.7z"));
    QCOMPARE(requests.last().value("headers").toObject().value("User-Agent").toString(), QStringLiteral("pp"));
}

void TestDownFile::failedDownloads_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("target"); // the file name under the target folder
    QTest::addColumn<qint64>("truncateAfter");
    // The package download insists on a known length: a complete body without Content-Length is
    // refused, even though the worker itself can be told to accept one.
    QTest::newRow("no Content-Length") << "/version/nolength/pkg/small.7z"
                                       << "full.7z" << qint64(-1);
    QTest::newRow("empty package") << "/pkg/empty.7z"
                                   << "full.7z" << qint64(-1);
    QTest::newRow("file cannot be created") << "/pkg/small.7z"
                                            << "no/such/folder/full.7z" << qint64(-1);
    QTest::newRow("broken off") << "/pkg/full.7z"
                                << "full.7z" << qint64(100000);
    // A target that is a full URL is used as it stands; paths starting with '/' go to the local
    // service.
    QTest::newRow("no server") << "http://127.0.0.1:1/pkg/small.7z"
                               << "full.7z" << qint64(-1);
}

void TestDownFile::failedDownloads() {
    QFETCH(QString, path);
    QFETCH(QString, target);
    QFETCH(qint64, truncateAfter);
    // -1 stands for an undisturbed transfer, in which case no fault is set.
    if (truncateAfter >= 0) {
        LocalService::Fault fault;
        fault.truncateAfter = truncateAfter;
        fault.count = 1;
        QVERIFY(m_fixture->service().setFault(path, fault));
    }
    Progress progress;
    DownFile downFile(&progress);
    const QString file = m_target->filePath(target);
    downFile.Start(path.startsWith(QLatin1Char('/')) ? m_fixture->url(path) : path, file);
    QVERIFY(progress.ends.tryAcquire(1, 30000));
    QVERIFY(!progress.ok);
    QVERIFY(!downFile.lastError().isEmpty());
    // A failed download leaves no file that could pass for the package.
    QVERIFY(!QFile::exists(file));
    // Hidden files are listed too, so a partial or temporary file next to the target would also
    // fail the test.
    QCOMPARE(QDir(m_target->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // The end may be reported once only. A second signal within 200 ms would make an owner handle
    // the same failure twice.
    QVERIFY(!progress.ends.tryAcquire(1, 200));
}

void TestDownFile::stalledDownloadFails_data() {
    QTest::addColumn<int>("bytesPerSecond"); // -1: the local service, silent before its answer
    // In 1500 ms this rate delivers about 150 bytes, while one read of 10000 would take 100
    // seconds. A trickle of data alone thus does not keep a download alive.
    QTest::newRow("100 bytes a second") << 100;
    QTest::newRow("silent after the headers") << 0;
    QTest::newRow("silent before the headers") << -1;
}

void TestDownFile::stalledDownloadFails() {
    QFETCH(int, bytesPerSecond);
    // The rate of -1 is raised to 0 just to construct the object. In that row the server is not
    // started, and the delayed local service takes its place.
    TrickleServer server(qMax(0, bytesPerSecond), 1000000);
    QString url = m_fixture->url(QStringLiteral("/pkg/full.7z"));
    if (bytesPerSecond >= 0) {
        QVERIFY(server.start());
        url = server.url(QStringLiteral("/pkg/full.7z"));
    } else {
        LocalService::Fault fault;
        // The answer is held back for 20 seconds, longer than the 15 seconds the test waits. An
        // end that arrives in time must therefore come from the 1500 ms limit and not from the
        // late answer.
        fault.delayMs = 20000;
        fault.count = 1;
        QVERIFY(m_fixture->service().setFault(QStringLiteral("/pkg/full.7z"), fault));
    }
    Progress progress;
    // Reads of 10000 bytes: at 100 bytes a second not one fills within the time.
    DownFile downFile(&progress, 1500);
    const QString file = m_target->filePath(QStringLiteral("full.7z"));
    downFile.Start(url, file);
    QVERIFY(progress.ends.tryAcquire(1, 15000));
    QVERIFY(!progress.ok);
    QVERIFY(!downFile.lastError().isEmpty());
    QCOMPARE(QDir(m_target->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestDownFile::slowDownloadCompletes() {
    // Slow, but every read fills well within the time.
    TrickleServer server(20000, 40000);
    // At 20000 bytes a second the 40000 bytes take about 2 seconds, more than the limit of 1500
    // ms, while one read of 10000 takes about half a second. The limit must therefore apply to a
    // single read and not to the whole transfer.
    QVERIFY(server.start());
    Progress progress;
    DownFile downFile(&progress, 1500);
    const QString file = m_target->filePath(QStringLiteral("full.7z"));
    downFile.Start(server.url(QStringLiteral("/pkg/full.7z")), file);
    QVERIFY(progress.ends.tryAcquire(1, 30000));
    QVERIFY2(progress.ok, qPrintable(downFile.lastError()));
    QCOMPARE(fileContent(file), QByteArray(40000, 'x'));
}

// Both downloads go to the same file name. The second package is much shorter, so a file that was
// overwritten without being cut would keep the tail of the first. The final count of 1000 also
// shows that the meter started again from zero.
void TestDownFile::secondDownloadReplacesTheFirst() {
    Progress progress;
    DownFile downFile;
    QVERIFY(download(downFile, progress, QStringLiteral("/pkg/full.7z")));
    QVERIFY(progress.ok);
    QVERIFY(download(downFile, progress, QStringLiteral("/pkg/small.7z")));
    QVERIFY(progress.ok);
    QCOMPARE(fileContent(m_target->filePath(QStringLiteral("full.7z"))), pattern(1000, 'z'));
    QCOMPARE(progress.samples.last().received, quint64(1000));
}

void TestDownFile::meter_data() {
    QTest::addColumn<quint64>("total");
    QTest::addColumn<QVector<quint64>>("bytesPerTick");
    QTest::addColumn<QVector<unsigned>>("speeds");
    QTest::addColumn<float>("fraction");
    // 5000000 / 1024 is 4882.8, reported as 4882. Half of the total has arrived, hence the
    // fraction of 0.5.
    QTest::newRow("5,000,000 bytes in one tick")
        << quint64(10000000) << QVector<quint64>{5000000} << QVector<unsigned>{4882} << 0.5f;
    // The remainder of a tick is not carried over: 1023 bytes give 0, 1025 give 1 and 2048 give 2.
    // The speeds add up to 3 although 4 KiB arrived, while the fraction is taken from the exact
    // byte count and reaches 1.
    QTest::newRow("rounded down per tick")
        << quint64(4096) << QVector<quint64>{1023, 1025, 2048} << QVector<unsigned>{0, 1, 2} << 1.0f;
    // A total of 0 must not be divided by. The second tick brings no bytes, so its speed falls
    // back to 0.
    QTest::newRow("no total: fraction stays 0")
        << quint64(0) << QVector<quint64>{2048, 0} << QVector<unsigned>{2, 0} << 0.0f;
}

void TestDownFile::meter() {
    QFETCH(quint64, total);
    QFETCH(QVector<quint64>, bytesPerTick);
    QFETCH(QVector<unsigned>, speeds);
    QFETCH(float, fraction);
    DownLoadManger manger;
    Samples samples;
    manger.SetEntrust(&samples);
    manger.SetTotal(total);
    for (int i = 0; i < bytesPerTick.size(); ++i) {
        manger.AddBytes(bytesPerTick.at(i));
        manger.OnTimer();
        QCOMPARE(samples.last.speed, speeds.at(i));
    }
    QCOMPARE(samples.last.fraction, fraction);
    QCOMPARE(samples.last.total, total);
    // Reset() starts the count anew but leaves the total in place, so the fraction drops to 0
    // while the known size stays.
    manger.Reset();
    QCOMPARE(manger.received(), quint64(0));
    QCOMPARE(manger.total(), total);
    QCOMPARE(manger.fraction(), 0.0f);
}

// The counters are 64-bit: a package over 4 GiB still counts right.
void TestDownFile::meterBeyond4GiB() {
    const quint64 gib = quint64(1) << 30;
    DownLoadManger manger;
    Samples samples;
    manger.SetEntrust(&samples);
    manger.SetTotal(6 * gib);
    manger.AddBytes(5 * gib);
    manger.OnTimer();
    QCOMPARE(samples.last.received, 5 * gib);
    // 5 GiB are 5 * 1048576 = 5242880 KiB in a single tick. Cut to 32 bits, the byte count would
    // be 1 GiB and the speed 1048576.
    QCOMPARE(samples.last.speed, unsigned(5 * (gib >> 10)));
    QCOMPARE(samples.last.fraction, 5.0f / 6.0f);
}

QTEST_GUILESS_MAIN(TestDownFile)
#include "tst_DownFile.moc"
