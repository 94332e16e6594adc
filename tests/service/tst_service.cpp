// kx-service on loopback: files with ranges, injected faults, the request log, and a 1 GiB
// download interrupted and resumed.
#include "TestEnvironment.h"
#include "TestHttp.h"
#include "TestWait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSettings>
#include <QTcpServer>
#include <QtTest>
#include <curl/curl.h>
#include <thread>
#include <zlib.h>

// Checks the HTTP service end to end: files are placed in its served folder, requests go out over
// real connections, and status, headers, body and log are compared with what each table row
// expects. The folder is filled and the service started once, while faults and log are cleared
// before each row, so a test can count log entries from zero. Faults are set by path before the
// request they should hit. Requests that must stay open while another is made run on a thread of
// their own. Declaring the fault type to Qt's meta-type system lets it be a column in a data
// table.
Q_DECLARE_METATYPE(LocalService::Fault)

namespace {

// The range tables spell out offsets for this size (last byte 999, size 1000), so a new size means
// new rows.
constexpr qint64 kSmallSize = 1000;
// Limit of a wait for the service to act on what it was sent; ends once it has.
constexpr int kServiceWaitMs = 60000;
constexpr qint64 kLargeSize = qint64(1) << 30;
// 314,572,800 + 12,345 = 314,585,145: the number of bytes the first request delivers and the first
// position the second one asks for.
constexpr qint64 kResumeAt = 300 * (qint64(1) << 20) + 12345; // off any chunk boundary

// The defaults mean "leave alone": status 0 keeps the normal answer and truncateAfter -1 sends the
// whole body, while 0 would cut it to nothing. A count of 0 keeps the fault until it is cleared.
LocalService::Fault fault(int status, qint64 truncateAfter = -1, int delayMs = 0, bool drop = false, int count = 1) {
    // The values go in by position, so they must stay in the order Fault expects them. Stalling,
    // padding and encoding are set on the result by the tests that use them.
    return LocalService::Fault{status, truncateAfter, delayMs, drop, count};
}

// A request on a thread of its own with no time limit, open until it ends or is cancelled.
class HeldRequest {
public:
    explicit HeldRequest(const QString &url, std::function<bool(const char *, size_t)> onData = {}) {
        // Started in the constructor's body, when every member already exists. The URL and the
        // callback are copied, because the caller's arguments may be gone before the thread reads
        // them.
        m_thread = std::thread([this, url, onData] {
            TestHttpRequest request;
            request.url = url;
            request.timeoutMs = 0;
            request.cancel = &m_cancel;
            request.onData = onData;
            // Written by the thread without a lock. That holds because cancel() reads the reply
            // only after join().
            m_reply = TestHttp::get(request);
            m_done = true;
        });
    }
    // Destroying a std::thread that is still joinable ends the program, so a test that returns
    // early on a failed check needs this too.
    ~HeldRequest() { cancel(); }
    // The running thread uses this object's address, so a copy would neither own the thread nor
    // receive its reply.
    HeldRequest(const HeldRequest &) = delete;
    HeldRequest &operator=(const HeldRequest &) = delete;

    // Tells whether the request ended by itself only when asked before cancel(), which makes it
    // true in any case.
    bool done() const { return m_done; }
    // Aborts the request if it still runs; its reply once the thread has ended.
    const TestHttpReply &cancel() {
        m_cancel = true;
        // A second call finds nothing to join and returns the same reply, which is what happens
        // when the destructor runs after a test has already cancelled.
        if (m_thread.joinable())
            m_thread.join();
        return m_reply;
    }

private:
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_done{false};
    TestHttpReply m_reply;
    std::thread m_thread;
};

// A gzip stream undone; empty when it is none or ends early.
QByteArray gunzip(const QByteArray &stream) {
    // Zeroed allocator fields make zlib use its own memory functions.
    z_stream z{};
    // 16 added to the window bits makes zlib accept a gzip wrapper only. Any other data gives an
    // error in the first inflate() and so an empty result.
    inflateInit2(&z, 16 + MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.constData()));
    z.avail_in = uInt(stream.size());
    QByteArray plain;
    char buffer[64 * 1024];
    int rc = Z_OK;
    // Each round yields up to 64 KiB, so 8 MiB takes about 128 rounds. Input that ends early
    // brings Z_BUF_ERROR once no progress is possible, which ends the loop instead of spinning.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        // avail_out is what is left free in the buffer, so the difference is what this round
        // produced, also in a last, partly filled round.
        plain.append(buffer, int(sizeof buffer - z.avail_out));
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END ? plain : QByteArray();
}

// Counts from 0 to 250 and starts over, so byte 100 is 100 and byte 999 is 246. The period of 251
// does not divide the usual block sizes, so a slice taken from a wrong offset shows up in a
// comparison.
QByteArray smallContent() {
    QByteArray bytes(int(kSmallSize), '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot it is named after, which then runs once for each row.
class TestService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void fileRanges_data();
    void fileRanges();
    void headAndEmptyFile();
    void notServed_data();
    void notServed();

    void faultKinds_data();
    void faultKinds();
    void faultCount_data();
    void faultCount();
    void paddedAnswers_data();
    void paddedAnswers();
    void slowRequestDoesNotBlockOthers();
    void stalledBodyHoldsTheConnection();
    void keptOpenConnectionAnswersEveryRequest();
    void controlRequests();

    void requestLog_data();
    void requestLog();

    void resumeLargeFile_data();
    void resumeLargeFile();

    void takenPortIsRefused_data();
    void takenPortIsRefused();
    void updateOfferGoesToOlderVersionsOnly_data();
    void updateOfferGoesToOlderVersionsOnly();

private:
    // The target is appended as it is, so callers pass it with its leading slash and already
    // percent-encoded.
    QString url(const QByteArray &target) const { return QStringLiteral("http://") + m_service.host() + target; }
    bool writeFile(const QString &name, const QByteArray &content) const;
    void createLargeFile();

    TestSystemRoot m_root; // first: the service reads its deployment file
    // Members are destroyed in reverse order, so the deployment file outlives the service that
    // reads it.
    LocalService m_service;
    QByteArray m_small = smallContent();
    // Stays empty until createLargeFile() has run to its end, so it also tells whether the file is
    // ready.
    QByteArray m_largeHash;
};

bool TestService::writeFile(const QString &name, const QByteArray &content) const {
    const QString path = m_service.filesRoot() + QLatin1Char('/') + name;
    // The name may contain a folder, as in "sub/...", and QFile does not create missing folders.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A short write counts as a failure. Empty content passes, as 0 bytes written equals size 0.
    // The file is flushed and closed when it goes out of scope.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

void TestService::initTestCase() {
    QVERIFY(writeFile(QStringLiteral("small.bin"), m_small));
    QVERIFY(writeFile(QStringLiteral("empty.bin"), {}));
    // A space and non-ASCII letters in the name make the tests that request it depend on
    // percent-decoding.
    QVERIFY(writeFile(QStringLiteral("sub/中 文.txt"), "hello"));
    // Something real just outside the served folder, and a link leading to it.
    QVERIFY(writeFile(QStringLiteral("../secret.txt"), "secret"));
    // The link's own path has nothing suspicious in it; only following it shows that it leaves the
    // served folder.
    QVERIFY(QFile::link(m_service.filesRoot() + QStringLiteral("/../secret.txt"),
                        m_service.filesRoot() + QStringLiteral("/outside.txt")));
    // Files can still be added after this: createLargeFile() writes large.bin while the service
    // runs.
    QVERIFY(m_service.start());
}

// Runs before each row, so a fault left by a row that stopped at a failed check cannot spill into
// the next one.
void TestService::init() {
    QVERIFY(m_service.clearFaults());
    m_service.clearLog();
}

void TestService::fileRanges_data() {
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange");
    // first and length pick the expected slice of m_small; length is also the expected
    // Content-Length.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("length");

    QTest::newRow("no range") << QByteArray() << 200 << QByteArray() << 0 << 1000;
    QTest::newRow("from 0") << QByteArray("bytes=0-") << 206 << QByteArray("bytes 0-999/1000") << 0 << 1000;
    QTest::newRow("from N") << QByteArray("bytes=100-") << 206 << QByteArray("bytes 100-999/1000") << 100 << 900;
    // Both ends of a range are included, so 100-199 is 100 bytes, not 99.
    QTest::newRow("N-M") << QByteArray("bytes=100-199") << 206 << QByteArray("bytes 100-199/1000") << 100 << 100;
    QTest::newRow("last byte") << QByteArray("bytes=999-999") << 206 << QByteArray("bytes 999-999/1000") << 999 << 1;
    // An end beyond the file is pulled back to the last byte: 900-5000 becomes 900-999, 100 bytes.
    QTest::newRow("end past size") << QByteArray("bytes=900-5000") << 206 << QByteArray("bytes 900-999/1000") << 900
                                   << 100;
    // A suffix counts from the end: 1000 - 10 = 990 is the first byte sent. One longer than the
    // file gives all of it, still as 206.
    QTest::newRow("suffix") << QByteArray("bytes=-10") << 206 << QByteArray("bytes 990-999/1000") << 990 << 10;
    QTest::newRow("suffix past size") << QByteArray("bytes=-5000") << 206 << QByteArray("bytes 0-999/1000") << 0
                                      << 1000;
    // Position 1000 is one past the last byte, so nothing can be sent. The answer then names only
    // the size, with a star in place of the range.
    QTest::newRow("start at size") << QByteArray("bytes=1000-") << 416 << QByteArray("bytes */1000") << 0 << 0;
    QTest::newRow("start past size") << QByteArray("bytes=5000-6000") << 416 << QByteArray("bytes */1000") << 0 << 0;
    QTest::newRow("empty suffix") << QByteArray("bytes=-0") << 416 << QByteArray("bytes */1000") << 0 << 0;
    // A request for several ranges is answered as if it had none: status 200, the full body and no
    // Content-Range.
    QTest::newRow("several parts: whole file") << QByteArray("bytes=0-1,5-6") << 200 << QByteArray() << 0 << 1000;
}

void TestService::fileRanges() {
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(int, first);
    QFETCH(int, length);

    QList<QByteArray> headers;
    // The row without a range must send no header at all, not an empty one.
    if (!range.isEmpty())
        headers << "Range: " + range;
    const TestHttpReply reply = TestHttp::get(url("/small.bin"), headers);
    QVERIFY2(reply.transportOk, qPrintable(reply.error));
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("Content-Range"), contentRange);
    QCOMPARE(reply.header("Content-Length"), QByteArray::number(length));
    // A 416 has to come with no body, in line with the length of 0 in its rows.
    QCOMPARE(reply.body, status == 416 ? QByteArray() : m_small.mid(first, length));
    QCOMPARE(reply.header("Accept-Ranges"), QByteArray("bytes"));
}

// A HEAD request must announce the size a GET would deliver while sending no body.
void TestService::headAndEmptyFile() {
    TestHttpRequest head;
    head.url = url("/small.bin");
    head.head = true;
    TestHttpReply reply = TestHttp::get(head);
    QVERIFY2(reply.transportOk, qPrintable(reply.error));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.header("Content-Length"), QByteArray("1000"));
    QCOMPARE(reply.bodyBytes, 0);

    reply = TestHttp::get(url("/empty.bin"));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.header("Content-Length"), QByteArray("0"));
    QVERIFY(reply.body.isEmpty());

    // An empty file has no byte 0, so even the widest range cannot be satisfied, although a plain
    // GET succeeds.
    reply = TestHttp::get(url("/empty.bin"), {"Range: bytes=0-"});
    QCOMPARE(reply.status, 416);
    QCOMPARE(reply.header("Content-Range"), QByteArray("bytes */0"));
}

void TestService::notServed_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    // The one row that succeeds: it shows that escapes are decoded, so the 404 of the encoded
    // dot-dot row does not come from a name left undecoded.
    QTest::newRow("decoded name") << QByteArray("/sub/%E4%B8%AD%20%E6%96%87.txt") << 200 << QByteArray("hello");
    QTest::newRow("missing") << QByteArray("/missing.bin") << 404 << QByteArray("Not Found\n");
    QTest::newRow("folder") << QByteArray("/sub") << 404 << QByteArray("Not Found\n");
    // secret.txt does exist one level above the served folder, so a request that got out would
    // return its content and not a 404.
    QTest::newRow("dot-dot") << QByteArray("/../secret.txt") << 404 << QByteArray("Not Found\n");
    QTest::newRow("encoded dot-dot") << QByteArray("/%2e%2e/secret.txt") << 404 << QByteArray("Not Found\n");
    QTest::newRow("link out of the root") << QByteArray("/outside.txt") << 404 << QByteArray("Not Found\n");
}

void TestService::notServed() {
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    const TestHttpReply reply = TestHttp::get(url(target));
    QVERIFY2(reply.transportOk, qPrintable(reply.error));
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body, body);
}

void TestService::faultKinds_data() {
    QTest::addColumn<LocalService::Fault>("fault");
    QTest::addColumn<int>("status"); // 0: no answer at all
    QTest::addColumn<int>("curlCode");
    QTest::addColumn<QByteArray>("contentLength");
    QTest::addColumn<qint64>("bodyBytes");

    // An injected status brings a body of its own, 15 bytes long. The 404 row below expects 15
    // too, whereas a missing file is answered with the 10 bytes of "Not Found\n".
    QTest::newRow("status") << fault(503) << 503 << int(CURLE_OK) << QByteArray("15") << qint64(15);
    QTest::newRow("status on a file") << fault(404) << 404 << int(CURLE_OK) << QByteArray("15") << qint64(15);
    // The connection closes before any byte of an answer, so there is no status and curl reports
    // that it got nothing.
    QTest::newRow("drop") << fault(0, -1, 0, true) << 0 << int(CURLE_GOT_NOTHING) << QByteArray() << qint64(0);
    // The header still promises 1000 bytes while 100 arrive. That gap is what makes curl report a
    // partial file.
    QTest::newRow("truncate") << fault(0, 100) << 200 << int(CURLE_PARTIAL_FILE) << QByteArray("1000") << qint64(100);
    QTest::newRow("truncate to nothing") << fault(0, 0) << 200 << int(CURLE_PARTIAL_FILE) << QByteArray("1000")
                                         << qint64(0);
    // A limit beyond the end cuts nothing, so the transfer counts as complete.
    QTest::newRow("truncate past the end")
        << fault(0, 5000) << 200 << int(CURLE_OK) << QByteArray("1000") << qint64(1000);
    // Truncation also applies to the injected error's body: 3 of its 15 bytes.
    QTest::newRow("status, truncated") << fault(500, 3) << 500 << int(CURLE_PARTIAL_FILE) << QByteArray("15")
                                       << qint64(3);
    QTest::newRow("delay") << fault(0, -1, 200) << 200 << int(CURLE_OK) << QByteArray("1000") << qint64(1000);
    QTest::newRow("delay, then drop") << fault(0, -1, 200, true) << 0 << int(CURLE_GOT_NOTHING) << QByteArray()
                                      << qint64(0);
}

void TestService::faultKinds() {
    QFETCH(LocalService::Fault, fault);
    QFETCH(int, status);
    QFETCH(int, curlCode);
    QFETCH(QByteArray, contentLength);
    QFETCH(qint64, bodyBytes);

    // The local fault is the row's value and hides the helper function of the same name in this
    // test.
    QVERIFY(m_service.setFault(QStringLiteral("/small.bin"), fault));
    TestHttpReply reply = TestHttp::get(url("/small.bin"));
    QCOMPARE(reply.curlCode, curlCode);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.header("Content-Length"), contentLength);
    QCOMPARE(reply.bodyBytes, bodyBytes);
    // Even a dropped request is logged. A client that quietly tried again would make this two, and
    // the count has to be taken before the next request adds its own entry.
    QCOMPARE(m_service.requestsTo(QStringLiteral("/small.bin")).size(), 1);

    // Used up: the next request is answered normally.
    reply = TestHttp::get(url("/small.bin"));
    QVERIFY2(reply.transportOk, qPrintable(reply.error));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, m_small);
}

void TestService::faultCount_data() {
    QTest::addColumn<int>("count");
    // The number of 503 answers to expect before the file is served again; with a count of 3 the
    // fourth request must succeed.
    QTest::addColumn<int>("faulted"); // -1: until cleared

    QTest::newRow("once") << 1 << 1;
    QTest::newRow("three times") << 3 << 3;
    QTest::newRow("until cleared") << 0 << -1;
}

void TestService::faultCount() {
    QFETCH(int, count);
    QFETCH(int, faulted);

    QVERIFY(m_service.setFault(QStringLiteral("/small.bin"), fault(503, -1, 0, false, count)));
    // Other paths are not touched.
    QCOMPARE(TestHttp::get(url("/empty.bin")).status, 200);
    // Five requests stand for "no end" when the fault has no count of its own.
    for (int i = 0; i < (faulted < 0 ? 5 : faulted); ++i)
        QCOMPARE(TestHttp::get(url("/small.bin")).status, 503);
    // Only the unlimited fault needs clearing; the counted ones must have run out by themselves
    // for the last check to pass.
    if (faulted < 0)
        QVERIFY(m_service.clearFaults());
    QCOMPARE(TestHttp::get(url("/small.bin")).status, 200);
}

void TestService::paddedAnswers_data() {
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("gzip");
    QTest::newRow("plain, sized") << false << false;
    QTest::newRow("plain, chunked") << true << false;
    QTest::newRow("gzip-encoded, sized") << false << true;
    QTest::newRow("gzip-encoded, chunked") << true << true;
}

// The answer, then blanks up to the size asked for, sent as the fault says and nothing else:
// the service's own compression of an answer never comes on top.
void TestService::paddedAnswers() {
    QFETCH(bool, chunked);
    QFETCH(bool, gzip);
    // 8,388,608 bytes, counted before compression.
    constexpr qint64 padTo = 8 << 20;
    LocalService::Fault fault;
    fault.padTo = padTo;
    fault.chunked = chunked;
    fault.gzip = gzip;
    // A path with no file keeps the real part of the answer down to the 10 bytes of "Not Found\n",
    // so nearly all of it is padding.
    QVERIFY(m_service.setFault(QStringLiteral("/no/such/file"), fault));
    // Accepting what the programs' network layer accepts by itself.
    const TestHttpReply reply = TestHttp::get(url("/no/such/file"), {"Accept-Encoding: gzip, deflate"});
    QVERIFY2(reply.transportOk, qPrintable(reply.error));
    QCOMPARE(reply.status, 404);
    QCOMPARE(reply.header("Content-Encoding"), gzip ? QByteArray("gzip") : QByteArray());
    QCOMPARE(reply.header("Transfer-Encoding"), chunked ? QByteArray("chunked") : QByteArray());
    // The body is compared as received, so for gzip this is the compressed size. A chunked answer
    // carries no length.
    QCOMPARE(reply.header("Content-Length"), chunked ? QByteArray() : QByteArray::number(reply.body.size()));
    // The test client leaves the encoding in place, so the body has to be unpacked here before its
    // size means anything.
    const QByteArray body = gzip ? gunzip(reply.body) : reply.body;
    QCOMPARE(body.size(), padTo);
    QVERIFY(body.startsWith("Not Found\n"));
    // 8,388,608 - 10 blanks of padding, plus the one inside "Not Found" itself, makes 8,388,599.
    QCOMPARE(body.count(' '), int(padTo) - int(qstrlen("Not Found\n")) + 1);
    // The limit is 83,886 bytes. Blanks pack far below that, so a larger body means the padding
    // was not compressed.
    if (gzip)
        QVERIFY2(reply.body.size() < padTo / 100, qPrintable(QString::number(reply.body.size())));
}

void TestService::slowRequestDoesNotBlockOthers() {
    // Held for a minute and with no count, so the delay does not end while the other request is
    // made.
    QVERIFY(m_service.setFault(QStringLiteral("/small.bin"), fault(0, -1, 60000, false, 0)));
    HeldRequest slow(url("/small.bin"));
    // The log entry proves that the service has taken up the slow request. Without this wait the
    // second one could arrive first and the test would show nothing.
    WAIT_COMPARE(m_service.requestsTo(QStringLiteral("/small.bin")).size(), 1, kServiceWaitMs);
    const TestHttpReply other = TestHttp::get(url("/sub/%E4%B8%AD%20%E6%96%87.txt"));
    // Must be read before cancel(). If the service handled one request at a time, the other answer
    // would come only after the slow one had finished, and this would be false.
    const bool slowStillWaiting = !slow.done();
    const TestHttpReply slowReply = slow.cancel();
    QCOMPARE(other.status, 200);
    QVERIFY(slowStillWaiting);
    // This code means the client's own cancel ended the transfer, not an answer or a closed
    // connection.
    QCOMPARE(slowReply.curlCode, int(CURLE_ABORTED_BY_CALLBACK));
}

void TestService::stalledBodyHoldsTheConnection() {
    // Changes nothing by itself; only the stall point set next makes it a fault.
    LocalService::Fault stall = fault(0);
    stall.stallAfter = 100;
    QVERIFY(m_service.setFault(QStringLiteral("/small.bin"), stall));
    // Written by the request's thread and read by this one, hence atomic. Declared before the
    // client so that it still exists when the client's destructor joins that thread.
    std::atomic<qint64> received{0};
    HeldRequest client(url("/small.bin"), [&received](const char *, size_t size) {
        received += qint64(size);
        return true;
    });
    WAIT_COMPARE(received.load(), qint64(100), kServiceWaitMs);
    // A whole round trip later the stalled body has neither gone on nor been closed.
    QCOMPARE(TestHttp::get(url("/empty.bin")).status, 200);
    // Both values are taken before cancel(), as afterwards done() would be true for a stalled and
    // a closed body alike.
    const bool stillOpen = !client.done();
    const qint64 receivedMeanwhile = received;
    const TestHttpReply stalled = client.cancel();
    QVERIFY(stillOpen);
    QCOMPARE(receivedMeanwhile, qint64(100));
    QCOMPARE(stalled.curlCode, int(CURLE_ABORTED_BY_CALLBACK));
    QCOMPARE(stalled.status, 200);
    // The full size was announced before the stall, so the client goes on waiting for the other
    // 900 bytes.
    QCOMPARE(stalled.header("Content-Length"), QByteArray("1000"));

    // Used up: the next request gets the whole file.
    const TestHttpReply next = TestHttp::get(url("/small.bin"));
    QCOMPARE(next.status, 200);
    QCOMPARE(next.body, m_small);
}

namespace {

// Matches curl's write callback. Returning the number of bytes handed in tells curl to go on; any
// other number would end the transfer with a write error.
size_t appendBody(char *data, size_t size, size_t count, void *body) {
    static_cast<QByteArray *>(body)->append(data, int(size * count));
    return size * count;
}

} // namespace

// Clients that measure through the service keep one connection open for many requests: every
// request must be answered on it, whatever the mix of files and answer sizes.
void TestService::keptOpenConnectionAnswersEveryRequest() {
    const int kRequests = 600;
    // Targets and bodies belong together by index: request i uses entry i % 3 of both, so 600
    // requests are 200 rounds of a full, an empty and a short body.
    const QByteArray targets[] = {"/small.bin", "/empty.bin", "/sub/%E4%B8%AD%20%E6%96%87.txt"};
    const QByteArray bodies[] = {m_small, QByteArray(), QByteArray("hello")};
    // One handle for the whole loop, because curl keeps the open connection in the handle. A new
    // handle for each request would connect anew each time.
    CURL *curl = curl_easy_init();
    QVERIFY(curl);
    QByteArray body;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    // The same buffer serves all requests, so it is emptied before each one.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 60000L);
    long connections = 0;
    int answered = 0;
    for (int i = 0; i < kRequests; ++i) {
        const QByteArray address = url(targets[i % 3]).toLatin1();
        curl_easy_setopt(curl, CURLOPT_URL, address.constData());
        body.clear();
        long status = 0;
        long opened = 0;
        // Leaves the loop instead of using a test macro, which would return from the function and
        // skip the cleanup. The comparison of answered with the total then reports the failure.
        if (curl_easy_perform(curl) != CURLE_OK)
            break;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // Counts the connections opened for the last transfer only: 1 for the first request and 0
        // for one that reuses it. The sum must therefore stay at 1.
        curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &opened);
        connections += opened;
        if (status != 200 || body != bodies[i % 3])
            break;
        ++answered;
    }
    curl_easy_cleanup(curl);
    QCOMPARE(answered, kRequests);
    QCOMPARE(connections, 1L);
    QCOMPARE(m_service.requests().size(), kRequests);
}

void TestService::controlRequests() {
    QVERIFY(!m_service.setFault(QStringLiteral("small.bin"), fault(503))); // not a path
    // Each query has one flaw: a status that is no number, one that is out of range, a negative
    // size, no path, and truncation combined with a stall.
    const QStringList refused{QStringLiteral("path=/small.bin&status=abc"), QStringLiteral("path=/small.bin&status=42"),
                              QStringLiteral("path=/small.bin&truncate=-5"), QStringLiteral("status=503"),
                              QStringLiteral("path=/small.bin&truncate=5&stall=5")};
    // Sent as plain requests and not through setFault(), so it is the service's own check of the
    // query that answers 400.
    for (const QString &query : refused)
        QCOMPARE(TestHttp::get(url("/__control/fault?" + query.toLatin1())).status, 400);
    // Shows that none of the refused queries left a fault behind on this path.
    QCOMPARE(TestHttp::get(url("/small.bin")).status, 200);
    // Control requests stay out of the log.
    QCOMPARE(m_service.requests().size(), 1);
}

// The path is expected decoded, the query exactly as sent. Decoding it would lose the difference
// between "+", "%20" and "%2B", which a signature over the raw text depends on.
void TestService::requestLog_data() {
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");

    QTest::newRow("no query") << QByteArray("/small.bin") << "/small.bin"
                              << "";
    QTest::newRow("plain") << QByteArray("/api.php?c=channel&m=getHallInfo") << "/api.php"
                           << "c=channel&m=getHallInfo";
    QTest::newRow("escapes kept") << QByteArray("/small.bin?sign=%2B%2F%3D&x=a+b&y=a%20b") << "/small.bin"
                                  << "sign=%2B%2F%3D&x=a+b&y=a%20b";
    QTest::newRow("encoded UTF-8") << QByteArray("/pv?content=%E4%B8%AD%E6%96%87") << "/pv"
                                   << "content=%E4%B8%AD%E6%96%87";
    QTest::newRow("empty values") << QByteArray("/pv?flag&empty=&=x") << "/pv"
                                  << "flag&empty=&=x";
    QTest::newRow("repeated keys") << QByteArray("/pv?q=1&q=2") << "/pv"
                                   << "q=1&q=2";
    QTest::newRow("decoded path") << QByteArray("/sub/%E4%B8%AD%20%E6%96%87.txt?x=1")
                                  << QStringLiteral("/sub/中 文.txt") << "x=1";
}

void TestService::requestLog() {
    QFETCH(QByteArray, target);
    QFETCH(QString, path);
    QFETCH(QString, query);

    // The reply is not looked at: a target such as /pv has no file behind it, and the request must
    // be logged all the same.
    TestHttp::get(url(target), {"X-Kx-Test: 42", "Cookie: KX_SOURCE=test_1"});
    const QVector<QJsonObject> requests = m_service.requests();
    QCOMPARE(requests.size(), 1);
    const QJsonObject request = requests.first();
    QCOMPARE(request.value("method").toString(), QStringLiteral("GET"));
    QCOMPARE(request.value("path").toString(), path);
    QCOMPARE(request.value("query").toString(), query);
    const QJsonObject headers = request.value("headers").toObject();
    QCOMPARE(headers.value("X-Kx-Test").toString(), QStringLiteral("42"));
    QCOMPARE(headers.value("Cookie").toString(), QStringLiteral("KX_SOURCE=test_1"));
    QCOMPARE(headers.value("Host").toString(), m_service.host());
    // The log must hold only what the client sent, not entries added on the receiving side.
    QVERIFY(!headers.contains("REMOTE_ADDR"));
    // Lookup goes by the decoded path, as it stands in the log.
    QCOMPARE(m_service.requestsTo(path).size(), 1);

    // Oldest first, with the method as sent.
    TestHttpRequest head;
    head.url = url("/empty.bin");
    head.head = true;
    TestHttp::get(head);
    // The entry from the first request is still there, so the HEAD request is the second and last.
    QCOMPARE(m_service.requests().size(), 2);
    QCOMPARE(m_service.requests().last().value("method").toString(), QStringLiteral("HEAD"));
}

// Mostly a hole, with distinct bytes at every 64 MiB and around the resume point, so a resume
// from the wrong offset changes the hash.
void TestService::createLargeFile() {
    QFile file(m_service.filesRoot() + QStringLiteral("/large.bin"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Growing the file without writing leaves the gap reading as zeros, and on file systems with
    // sparse files it takes hardly any space.
    QVERIFY(file.resize(kLargeSize));
    // A fixed seed gives the same content in every run.
    QRandomGenerator random(691);
    auto writeNoise = [&](qint64 offset, int size) {
        QByteArray noise(size, '\0');
        // fillRange() counts 32-bit words, so sizes must be multiples of 4; a remainder would stay
        // zero.
        random.fillRange(reinterpret_cast<quint32 *>(noise.data()), size / 4);
        return file.seek(offset) && file.write(noise) == size;
    };
    // 1 GiB in steps of 64 MiB makes 16 marked places, the first at offset 0.
    for (qint64 offset = 0; offset < kLargeSize; offset += 64 << 20)
        QVERIFY(writeNoise(offset, 4096));
    // Covers 512 KiB on either side of the resume point, so a resume that is off by even a few
    // bytes repeats or skips noise and not zeros.
    QVERIFY(writeNoise(kResumeAt - (512 << 10), 1 << 20));
    // The last 4096 bytes are marked as well, so a lost or wrong tail is noticed.
    QVERIFY(writeNoise(kLargeSize - 4096, 4096));
    file.close();

    QVERIFY(file.open(QIODevice::ReadOnly));
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Reads the file back from disk, so the hash covers the holes as well as the noise.
    QVERIFY(hash.addData(&file));
    m_largeHash = hash.result();
}

void TestService::resumeLargeFile_data() {
    QTest::addColumn<bool>("serverCuts");
    QTest::newRow("service truncates") << true;
    QTest::newRow("client aborts") << false;
}

void TestService::resumeLargeFile() {
    QFETCH(bool, serverCuts);
    // Built for the first row and reused by the next. A failed check inside createLargeFile()
    // returns only from there, which is why the hash is tested again below.
    if (m_largeHash.isEmpty())
        createLargeFile();
    QVERIFY(!m_largeHash.isEmpty());

    // One hash is fed by both requests in turn, so it matches only if the two parts join without a
    // gap or an overlap.
    QCryptographicHash hash(QCryptographicHash::Md5);
    qint64 received = 0;
    if (serverCuts)
        QVERIFY(m_service.setFault(QStringLiteral("/large.bin"), fault(0, kResumeAt)));
    TestHttpRequest first;
    first.url = url("/large.bin");
    first.timeoutMs = 0;
    first.onData = [&](const char *data, size_t size) {
        // When the client stops, the block that crosses the resume point is cut. With 5000 bytes
        // to go and a block of 16,384, only 5000 are hashed and the rest is dropped, to be fetched
        // again by the second request.
        const qint64 take = serverCuts ? qint64(size) : qMin(qint64(size), kResumeAt - received);
        hash.addData(data, int(take));
        received += take;
        // Returning false makes the client stop, which curl reports as a write error. When the
        // service cuts, the callback always goes on.
        return serverCuts || received < kResumeAt;
    };
    TestHttpReply reply = TestHttp::get(first);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.header("Content-Length"), QByteArray::number(kLargeSize));
    QCOMPARE(reply.curlCode, int(serverCuts ? CURLE_PARTIAL_FILE : CURLE_WRITE_ERROR));
    QCOMPARE(received, kResumeAt);

    TestHttpRequest rest;
    rest.url = first.url;
    rest.timeoutMs = 0;
    // Built from the bytes really received, as a resuming client would do, and left open-ended so
    // that it runs to the end of the file.
    rest.headers << "Range: bytes=" + QByteArray::number(received) + '-';
    rest.onData = [&](const char *data, size_t size) {
        hash.addData(data, int(size));
        received += qint64(size);
        return true;
    };
    reply = TestHttp::get(rest);
    QVERIFY2(reply.transportOk, qPrintable(reply.error));
    QCOMPARE(reply.status, 206);
    // The last position is the size less one: bytes 314585145-1073741823/1073741824.
    QCOMPARE(reply.header("Content-Range"), "bytes " + QByteArray::number(kResumeAt) + '-' +
                                                QByteArray::number(kLargeSize - 1) + '/' +
                                                QByteArray::number(kLargeSize));
    // Only the remainder is announced: 1,073,741,824 - 314,585,145 = 759,156,679 bytes.
    QCOMPARE(reply.header("Content-Length"), QByteArray::number(kLargeSize - kResumeAt));
    QCOMPARE(received, kLargeSize);
    QCOMPARE(hash.result().toHex(), m_largeHash.toHex());
    QCOMPARE(TestHttp::get(url("/small.bin")).status, 200);
}

void TestService::takenPortIsRefused_data() {
    QTest::addColumn<bool>("heldByService");
    QTest::newRow("another kx-service") << true;
    QTest::newRow("another program") << false;
}

// A second listener on the port would get a share of the requests: the service must fail.
void TestService::takenPortIsRefused() {
    QFETCH(bool, heldByService);
    // Declared outside the branch below, so it keeps the port taken until the test ends.
    QTcpServer otherProgram;
    int port = m_service.port();
    if (!heldByService) {
        // With no port given the system picks a free one, which is then read back.
        QVERIFY(otherProgram.listen(QHostAddress::LocalHost));
        port = otherProgram.serverPort();
    }
    QProcess second;
    // Root and deployment file are those of the running service, so the port is the only thing in
    // the way.
    second.start(QStringLiteral(KX_PROGRAM_DIR "/kx-service"),
                 {QStringLiteral("--port"), QString::number(port), QStringLiteral("--root"), m_service.filesRoot(),
                  QStringLiteral("--deployment"), m_root.deploymentIni()});
    // Giving up has to end the process; one that stayed alive without the port would fail here.
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    const QByteArray error = second.readAllStandardError();
    QVERIFY2(error.contains("cannot listen on 127.0.0.1:" + QByteArray::number(port)), error.constData());
    QVERIFY(!second.readAllStandardOutput().contains("port "));
    if (heldByService)
        QCOMPARE(TestHttp::get(url("/small.bin")).body, m_small); // the first one still answers
}

void TestService::updateOfferGoesToOlderVersionsOnly_data() {
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<int>("code");
    QTest::newRow("older") << QByteArray("1.0.691") << 0;
    // 70 is less than 692, but "70" sorts after "692" as text, so this row fails if versions are
    // compared as strings. The 1.0.1000 row is the reverse case.
    QTest::newRow("older by numbers, newer as text") << QByteArray("1.0.70") << 0;
    QTest::newRow("the offered one") << QByteArray("1.0.692") << -101;
    QTest::newRow("newer") << QByteArray("1.0.700") << -101;
    QTest::newRow("newer by numbers, older as text") << QByteArray("1.0.1000") << -101;
    // The major number decides before the others are looked at, and a version of only two parts
    // must be accepted.
    QTest::newRow("newer by its major number") << QByteArray("2.0") << -101;
}

// The service answers by the version the client sends: the hall that installed the package
// reports its version and is left alone, however often it has been downloaded, and a hall
// still on an older one is offered it again, though it was downloaded to its end before.
void TestService::updateOfferGoesToOlderVersionsOnly() {
    QFETCH(QByteArray, version);
    QFETCH(int, code);
    // An instance of its own, because the offer is switched on by a start option that the shared
    // service was not given.
    LocalService offering(QString(), m_root.deploymentIni(), {QStringLiteral("--offer-update")});
    const QString files = offering.filesRoot();
    QVERIFY(QDir().mkpath(files + QStringLiteral("/updates")));
    QFile manifest(files + QStringLiteral("/updates/kx.json"));
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"appid":"TOPXUR","version":"1.0.692","path":"/updates/KX_1.0.692.7z","md5":"x"})");
    // Closing flushes the manifest to disk before the service starts.
    manifest.close();
    QFile package(files + QStringLiteral("/updates/KX_1.0.692.7z"));
    QVERIFY(package.open(QIODevice::WriteOnly));
    package.write(m_small);
    package.close();
    QVERIFY(offering.start());

    // Read from the same deployment file the service is given, so both sides sign with the same
    // value.
    const QByteArray salt =
        QSettings(m_root.deploymentIni(), QSettings::IniFormat).value("Deployment/UpgradeSignSalt").toByteArray();
    QVERIFY(!salt.isEmpty());
    // The order of app id, version and salt matters: the signature is the MD5 of the three joined
    // without separators, in hex.
    const QByteArray sign = QCryptographicHash::hash("TOPXUR" + version + salt, QCryptographicHash::Md5).toHex();
    const QString host = QStringLiteral("http://") + offering.host();
    const QString check = host + QStringLiteral("/version/ajaxGetUpgradeInfo?appid=TOPXUR&version=%1&sign=%2")
                                     .arg(QString::fromLatin1(version), QString::fromLatin1(sign));
    // Sends a new request at each call, so the answers before and after the download can be
    // compared.
    const auto answer = [&] { return QJsonDocument::fromJson(TestHttp::get(check).body).object(); };
    // The default of -1 keeps a missing code or an answer that is not JSON from passing as 0, the
    // code for an offer.
    QCOMPARE(answer().value(QStringLiteral("code")).toInt(-1), code);
    // Downloads the package to its end between the two checks, which must not change the answer.
    const TestHttpReply whole = TestHttp::get(host + QStringLiteral("/updates/KX_1.0.692.7z"));
    QCOMPARE(whole.status, 200);
    QCOMPARE(whole.body, m_small);
    const QJsonObject after = answer();
    QCOMPARE(after.value(QStringLiteral("code")).toInt(-1), code);
    if (code == 0) {
        QCOMPARE(after.value(QStringLiteral("version")).toString(), QStringLiteral("1.0.692"));
        QCOMPARE(after.value(QStringLiteral("url")).toString(), host + QStringLiteral("/updates/KX_1.0.692.7z"));
    }
}

// Runs with a core application only, so the tests need no display.
QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
