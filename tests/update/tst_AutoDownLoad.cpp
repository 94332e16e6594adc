// The HTTP GET worker and the in-memory receiver against the local service.
#include "UpgradeFixture.h"

#include <AutoDownLoad.h>
#include <ConfigFileDownLoad.h>

#include <QSemaphore>
#include <QThread>
#include <QtTest>

namespace {

// Records every call of the worker, in order.
class Recorder : public AutoDownLoad::DownLoadEntrust {
public:
    // The reported length becomes part of the recorded text, so a response without Content-Length
    // shows up as "begin 0". The returned value steers the worker: with acceptBegin false, the
    // sequence is expected to end right here.
    bool OnDownLoadBegin(qint64 contentLength) override {
        calls << QStringLiteral("begin %1").arg(contentLength);
        return acceptBegin;
    }
    // Zero-length calls are logged but not counted in reads, because they carry an outcome instead
    // of bytes: "data 1 0" marks the regular end of the body and "data 0 0" a broken transfer.
    void OnDownLoadData(bool ok, const char *data, unsigned length) override {
        calls << QStringLiteral("data %1 %2").arg(ok).arg(length);
        body.append(data, int(length));
        if (length > 0)
            ++reads;
    }
    // The thread is stored before the semaphore is released. A test that waits on ended may then
    // read thread, calls and body without a lock, since the release orders these writes before its
    // acquire.
    void OnDownLoadEnd(bool ok, bool stopped) override {
        calls << QStringLiteral("end %1 %2").arg(ok).arg(stopped);
        thread = QThread::currentThread();
        ended.release();
    }
    // A negative stopAfterReads switches stopping off. With 1, the answer turns true after the
    // first data call that carried bytes.
    bool IsStop() override { return stopAfterReads >= 0 && reads >= stopAfterReads; }
    // Being asked for the pause is logged too, which lets the throttled row pin where the pauses
    // fall between the data calls.
    unsigned GetSleepTime() override {
        calls << QStringLiteral("sleep");
        return 1;
    }
    bool IsSleep() override { return sleepAfterReads; }

    bool acceptBegin = true;
    int stopAfterReads = -1;
    bool sleepAfterReads = false;
    int reads = 0;
    QStringList calls;
    QByteArray body;
    QThread *thread = nullptr;
    QSemaphore ended;
};

// Both results are stored before done is released, so the waiting test thread sees a complete
// pair. The body is assigned, not appended, which means that anything left over from an earlier
// download must come from the sender.
class BodyReceiver : public ConfigFileDownLoad::ConfigFileDownLoadEntrust {
public:
    void OnConfigFileDownLoaded(bool ok, const QByteArray &body) override {
        this->ok = ok;
        this->body = body;
        done.release();
    }
    bool ok = false;
    QByteArray body;
    QSemaphore done;
};

// The alphabet repeats every 26 bytes, and 10000 is no multiple of 26. The second read of 10000
// bytes therefore starts with 'q' (10000 % 26 = 16) and the third with 'g' (20000 % 26 = 6), so
// swapped or repeated reads change the compared body. The array may start uninitialized because
// the loop writes all of it.
QByteArray pattern(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

} // namespace

// The tests share one service and its files, set up once. Those for the worker give it a Recorder
// and compare the recorded texts, so the order of the callbacks is pinned as well as their
// arguments. The later tests put ConfigFileDownLoad in between and look at the collected body.
class TestAutoDownLoad : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void splitUrl_data();
    void splitUrl();
    void callSequence_data();
    void callSequence();
    void failuresBeforeTheBody_data();
    void failuresBeforeTheBody();
    void refusedBeginEndsTheRequest();
    void stopAfterARead();
    void brokenTransfer();
    void startRunsOnAWorkerThread();
    void configBody_data();
    void configBody();
    void configBodyStartsAfresh();

private:
    DownLoadRequest request(const QString &path, Recorder *recorder, bool queryContentLength) const;
    std::unique_ptr<UpgradeFixture> m_fixture;
};

// The sizes are chosen for the rows below: 25000 bytes need three reads of 10000, and 2 << 20
// (2097152) bytes lie above the cap on a config body.
void TestAutoDownLoad::initTestCase() {
    m_fixture = std::make_unique<UpgradeFixture>();
    QVERIFY(m_fixture->start());
    QVERIFY(m_fixture->writeFile(QStringLiteral("files/25000.bin"), pattern(25000)));
    QVERIFY(m_fixture->writeFile(QStringLiteral("files/small.txt"), "hello"));
    QVERIFY(m_fixture->writeFile(QStringLiteral("files/empty.bin"), QByteArray()));
    QVERIFY(m_fixture->writeFile(QStringLiteral("files/2MiB.bin"), pattern(2 << 20)));
}

// The request holds a plain pointer to the recorder, so the recorder has to live until the
// transfer has made its last call.
DownLoadRequest TestAutoDownLoad::request(const QString &path, Recorder *recorder, bool queryContentLength) const {
    DownLoadRequest request;
    request.agent = QStringLiteral("pp");
    request.url = m_fixture->url(path);
    request.entrust = recorder;
    request.readSize = 10000;
    request.queryContentLength = queryContentLength;
    return request;
}

void TestAutoDownLoad::splitUrl_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("object");
    QTest::newRow("plain") << "http://up.example/version/x?a=1&b=2" << true << "up.example"
                           << "version/x?a=1&b=2";
    QTest::newRow("port") << "http://127.0.0.1:8080/p" << true << "127.0.0.1:8080"
                          << "p";
    QTest::newRow("text before the scheme") << "see http://h/p" << true << "h"
                                            << "p";
    // The slash after the host is required but is not part of the object, so a root URL gives an
    // empty object and still succeeds.
    QTest::newRow("root object") << "http://h/" << true << "h"
                                 << "";
    QTest::newRow("https") << "https://h/p" << false << ""
                           << "";
    QTest::newRow("no slash after the host") << "http://h" << false << ""
                                             << "";
    QTest::newRow("empty host") << "http:///p" << false << ""
                                << "";
}

void TestAutoDownLoad::splitUrl() {
    QFETCH(QString, url);
    QFETCH(bool, ok);
    QString host, object;
    QCOMPARE(AutoDownLoad::SplitUrl(url, &host, &object), ok);
    // After a refusal the two outputs are not compared, so their content in that case is left
    // open. The empty strings in the refused rows just fill the columns.
    if (ok) {
        QTEST(host, "host");
        QTEST(object, "object");
    }
}

void TestAutoDownLoad::callSequence_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("queryContentLength");
    QTest::addColumn<bool>("sleep");
    QTest::addColumn<QStringList>("calls");
    // 25000 bytes at a read size of 10000 arrive as 10000, 10000 and 5000. An empty successful
    // read then marks the end of the body, before the closing call with ok = 1 and stopped = 0.
    const QStringList threeReads{"data 1 10000", "data 1 10000", "data 1 5000", "data 1 0", "end 1 0"};
    QTest::newRow("with Content-Length") << "/files/25000.bin" << true << false
                                         << (QStringList{"begin 25000"} + threeReads);
    QTest::newRow("length not asked for")
        << "/files/25000.bin" << false << false << (QStringList{"begin 25000"} + threeReads);
    // A missing length is reported as 0 and tolerated here because it was not asked for. The same
    // path with queryContentLength set fails before the begin call, as failuresBeforeTheBody()
    // shows.
    QTest::newRow("no Content-Length, not asked for")
        << "/version/nolength/files/25000.bin" << false << false << (QStringList{"begin 0"} + threeReads);
    // The pause follows the empty final read too, so two data calls give two sleeps, both before
    // the end call.
    QTest::newRow("throttled") << "/files/small.txt" << false << true
                               << QStringList{"begin 5", "data 1 5", "sleep", "data 1 0", "sleep", "end 1 0"};
    // The status is not looked at: an error page is a body like any other.
    QTest::newRow("404 page") << "/files/missing.bin" << true << false
                              << QStringList{"begin 10", "data 1 10", "data 1 0", "end 1 0"};
}

void TestAutoDownLoad::callSequence() {
    QFETCH(QString, path);
    QFETCH(bool, queryContentLength);
    QFETCH(bool, sleep);
    Recorder recorder;
    recorder.sleepAfterReads = sleep;
    // Run() works on the calling thread and the recorder is examined as soon as it returns, so
    // nothing has to be waited for.
    AutoDownLoad(request(path, &recorder, queryContentLength)).Run();
    QTEST(recorder.calls, "calls");
    if (path.endsWith(QLatin1String("25000.bin")))
        QCOMPARE(recorder.body, pattern(25000));
}

void TestAutoDownLoad::failuresBeforeTheBody_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("queryContentLength");
    // An empty body counts as a failure and is not announced: there is no "begin 0" for it,
    // although a missing length does produce that text when it was not asked for.
    QTest::newRow("empty body") << "/files/empty.bin" << false;
    QTest::newRow("Content-Length missing") << "/version/nolength/files/25000.bin" << true;
    QTest::newRow("https") << "https://127.0.0.1/files/small.txt" << false;
    QTest::newRow("no slash after the host") << "http://127.0.0.1" << false;
    QTest::newRow("nobody listening") << "http://127.0.0.1:1/files/small.txt" << false;
}

void TestAutoDownLoad::failuresBeforeTheBody() {
    QFETCH(QString, url);
    QFETCH(bool, queryContentLength);
    Recorder recorder;
    DownLoadRequest r = request(url, &recorder, queryContentLength);
    // request() prepends the address of the local service. Rows that bring a complete URL must
    // replace it, or the bad address would just become a path on a working server.
    if (!url.startsWith(QLatin1Char('/')))
        r.url = url;
    AutoDownLoad(r).Run();
    // Failures at this stage are told by a single end call with ok = 0 and stopped = 0. A receiver
    // must therefore cope with an end that had no begin before it.
    QCOMPARE(recorder.calls, QStringList{"end 0 0"});
}

void TestAutoDownLoad::refusedBeginEndsTheRequest() {
    Recorder recorder;
    recorder.acceptBegin = false;
    AutoDownLoad(request(QStringLiteral("/files/25000.bin"), &recorder, true)).Run();
    // After a refused begin neither data nor end is called. A receiver that returns false must do
    // its own cleanup there and not wait for OnDownLoadEnd.
    QCOMPARE(recorder.calls, QStringList{"begin 25000"});
}

void TestAutoDownLoad::stopAfterARead() {
    Recorder recorder;
    recorder.stopAfterReads = 1;
    AutoDownLoad(request(QStringLiteral("/files/25000.bin"), &recorder, true)).Run();
    // A stop is reported as ok = 1 with stopped = 1 and skips the empty final read. Code that
    // checks ok alone would take the partial body of 10000 bytes for a complete one.
    QCOMPARE(recorder.calls, (QStringList{"begin 25000", "data 1 10000", "end 1 1"}));
}

void TestAutoDownLoad::brokenTransfer() {
    LocalService::Fault fault;
    fault.truncateAfter = 15000;
    fault.count = 1;
    QVERIFY(m_fixture->service().setFault(QStringLiteral("/files/25000.bin"), fault));
    Recorder recorder;
    AutoDownLoad(request(QStringLiteral("/files/25000.bin"), &recorder, true)).Run();
    // The size is checked first because the comparisons below take the first and the last two
    // calls. The calls in between are left open: how the 5000 bytes after the first full read are
    // split is not pinned, only that all 15000 reach the body.
    QVERIFY2(recorder.calls.size() >= 3, qPrintable(recorder.calls.join(", ")));
    QCOMPARE(recorder.calls.first(), QStringLiteral("begin 25000"));
    QCOMPARE(recorder.calls.mid(recorder.calls.size() - 2), (QStringList{"data 0 0", "end 0 0"}));
    QCOMPARE(recorder.body, pattern(15000));
}

void TestAutoDownLoad::startRunsOnAWorkerThread() {
    Recorder recorder;
    StartDownLoad(request(QStringLiteral("/files/small.txt"), &recorder, true));
    // StartDownLoad() leaves the work to another thread, so the recorder may be read only after
    // this acquire.
    QVERIFY(recorder.ended.tryAcquire(1, 30000));
    QVERIFY(recorder.thread && recorder.thread != QThread::currentThread());
    QCOMPARE(recorder.body, QByteArray("hello"));
    const QVector<QJsonObject> requests = m_fixture->service().requestsTo(QStringLiteral("/files/small.txt"));
    QVERIFY(!requests.isEmpty());
    // Earlier tests fetched the same path, so the last logged request is the one to look at.
    QCOMPARE(requests.last().value("headers").toObject().value("User-Agent").toString(), QStringLiteral("pp"));
}

void TestAutoDownLoad::configBody_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("size");
    // In the size column, -1 means that the length of the body is not compared.
    QTest::newRow("short answer") << "/files/small.txt" << true << 5;
    QTest::newRow("several reads") << "/files/25000.bin" << true << 25000;
    QTest::newRow("over the cap, announced") << "/files/2MiB.bin" << false << -1;
    // Without a Content-Length the cap cannot be applied up front. It has to take effect while the
    // body is being read.
    QTest::newRow("over the cap, unannounced") << "/version/nolength/files/2MiB.bin" << false << -1;
    QTest::newRow("empty body") << "/files/empty.bin" << false << 0;
}

void TestAutoDownLoad::configBody() {
    QFETCH(QString, path);
    QFETCH(bool, ok);
    QFETCH(int, size);
    BodyReceiver receiver;
    ConfigFileDownLoad download;
    download.SetEntrust(&receiver);
    download.Start(m_fixture->url(path));
    QVERIFY(receiver.done.tryAcquire(1, 30000));
    QCOMPARE(receiver.ok, ok);
    if (size >= 0)
        QCOMPARE(receiver.body.size(), size);
    // The cap holds for failed downloads as well: whatever part of an oversized body is handed
    // over stays within it.
    QVERIFY(receiver.body.size() <= ConfigFileDownLoad::MaxBodyBytes);
}

// The same object is started twice. If its buffer were kept between runs, the second body would be
// "hellohello". The acquire in the loop takes the semaphore back to zero, so the second wait
// really waits for the second download.
void TestAutoDownLoad::configBodyStartsAfresh() {
    BodyReceiver receiver;
    ConfigFileDownLoad download;
    download.SetEntrust(&receiver);
    for (int i = 0; i < 2; ++i) {
        download.Start(m_fixture->url(QStringLiteral("/files/small.txt")));
        QVERIFY(receiver.done.tryAcquire(1, 30000));
        QVERIFY(receiver.ok);
        QCOMPARE(receiver.body, QByteArray("hello"));
    }
}

QTEST_GUILESS_MAIN(TestAutoDownLoad)
#include "tst_AutoDownLoad.moc"
