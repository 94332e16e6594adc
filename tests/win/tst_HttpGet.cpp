/*
 * Tests the HTTP client against a real server in the same process, with one route for each kind of
 * answer: plain, echoed, missing, redirected, large, partial, cut short and endless. The server
 * starts once before the tests and stops after them, and request() builds a request to it that a
 * test then adjusts. The results keep two questions apart: transportOk says whether the exchange
 * was completed, ok() whether the status was a success as well. Refused requests, exceeded caps
 * and cancelled transfers all count as not completed.
 */
#include "win/HttpGet.h"

#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

#include <thread>

using win::HttpRequest;
using win::HttpResponse;
using win::HttpGet::get;

// A tiny HTTP server on a free loopback port, running on its own thread.
class TinyServer {
public:
    // The routes are registered before the thread starts, so the listener finds them complete. The
    // lambdas that capture this write to the object from the server's thread.
    TinyServer() {
        m_server.Get("/hello", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("hello world", "text/plain");
        });
        m_server.Get("/echo", [this](const httplib::Request &req, httplib::Response &res) {
            m_lastRange = req.get_header_value("Range");
            // The answer joins what the server saw with bars, so one comparison covers the HTTP
            // version, two headers and the undecoded target.
            res.set_content(req.version + "|" + req.get_header_value("User-Agent") + "|" +
                                req.get_header_value("X-Kx") + "|" + req.target,
                            "text/plain");
        });
        m_server.Get("/missing", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        m_server.Get("/moved", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/hello"); });
        m_server.Get("/big", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(std::string(100000, 'b'), "application/octet-stream");
        });
        m_server.Get("/digits", [this](const httplib::Request &req, httplib::Response &res) {
            m_lastRange = req.get_header_value("Range");
            // The handler hands over all ten digits even for a range request; httplib cuts out the
            // part asked for and sets status 206 itself.
            res.set_content("0123456789", "application/octet-stream");
        });
        // Promises 100 bytes, sends 50, then closes.
        m_server.Get("/short", [](const httplib::Request &, httplib::Response &res) {
            // The first call comes with offset 0 and writes 50 bytes; the next comes with offset
            // 50 and returns false, which makes httplib give up the response with 50 bytes still
            // owed.
            res.set_content_provider(100, "application/octet-stream",
                                     [](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset > 0)
                                             return false;
                                         sink.write(std::string(50, 's').data(), 50);
                                         return true;
                                     });
        });
        // Chunks until the client goes away.
        m_server.Get("/endless", [](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink &sink) {
                // The pause keeps the endless route from flooding the connection. The write
                // reports false once the client has gone, and that ends the provider.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return sink.write(std::string(1000, 'e').data(), 1000);
            });
        });
        // Binding happens here and not on the thread, so the port is known before host() can be
        // asked for it.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Requests and stop() both need a listener that is already running, so the constructor
        // does not return before that.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TinyServer() {
        // The order matters: join() returns only after stop() has ended the listening loop, and a
        // thread destroyed without a join would end the program.
        m_server.stop();
        m_thread.join();
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // Ask after get() has returned: the handler stores the value before it fills in its response.
    // Of the routes, /echo and /digits store it, and a request without a Range header leaves it
    // empty.
    std::string lastRange() const { return m_lastRange; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::string m_lastRange;
};

Q_DECLARE_METATYPE(HttpRequest)

class HttpGetTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    std::unique_ptr<TinyServer> m_server;

    // The remaining fields keep their defaults, so a test shows just the settings it is about.
    HttpRequest request(const QString &path) const {
        HttpRequest r;
        r.host = m_server->host();
        r.pathAndQuery = path;
        return r;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        qputenv("KX_SYSTEM_ROOT", m_root.path().toUtf8());
        m_server = std::make_unique<TinyServer>();
    }
    void cleanupTestCase() { m_server.reset(); }

    void hostPort_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("host and port") << QStringLiteral("127.0.0.1:18080") << true << QStringLiteral("127.0.0.1")
                                       << 18080 << QStringLiteral("127.0.0.1:18080");
        // Blanks around the text are dropped, a missing port becomes 80, and port 80 is left out
        // again when the value is written as text.
        QTest::newRow("name only") << QStringLiteral(" api.example.com ") << true << QStringLiteral("api.example.com")
                                   << 80 << QStringLiteral("api.example.com");
        QTest::newRow("port 80 dropped") << QStringLiteral("h:80") << true << QStringLiteral("h") << 80
                                         << QStringLiteral("h");
        // 0 and 65536 lie just outside the port range of 1 to 65535, and 8x must not pass as 8. A
        // scheme, user, path, query or fragment is refused too, since the text may hold a host and
        // a port and nothing more.
        for (const char *bad : {"", ":80", "h:", "h:0", "h:65536", "h:8x", "h:-1", "a b", "user@host", "host/path",
                                "http://host", "h?x=1", "h#f"})
            QTest::newRow(bad) << QString::fromLatin1(bad) << false << QString() << 80 << QString();
    }
    void hostPort() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, canonical);
        const win::HostPort hp = win::HostPort::parse(text);
        QCOMPARE(hp.valid, valid);
        // The same bad text goes into a request as well: there must be no URL for it, and get()
        // must report an error instead of trying some other host. The other expected columns play
        // no part in these rows.
        if (!valid) {
            HttpRequest r;
            r.host = text;
            r.pathAndQuery = QStringLiteral("/hello");
            QCOMPARE(r.url(), QString());
            const HttpResponse res = get(r);
            QVERIFY(!res.transportOk);
            QVERIFY(!res.error.isEmpty());
            return;
        }
        QCOMPARE(hp.host, host);
        QCOMPARE(hp.port, port);
        QCOMPARE(hp.toString(), canonical);
    }

    void urlJoinsHostAndPath() {
        HttpRequest r;
        r.host = QStringLiteral("127.0.0.1:18080");
        // The path lacks its leading slash on purpose; url() has to add one and leave the query as
        // it is.
        r.pathAndQuery = QStringLiteral("version/ajaxGetUpgradeInfo?appid=1&sign=x");
        QCOMPARE(r.url(), QStringLiteral("http://127.0.0.1:18080/version/ajaxGetUpgradeInfo?appid=1&sign=x"));
    }

    void simpleGet() {
        const HttpResponse res = get(request(QStringLiteral("/hello")));
        QVERIFY2(res.ok(), qPrintable(res.error));
        QCOMPARE(res.status, 200);
        QCOMPARE(res.contentLength, qint64(11));
        QCOMPARE(res.body, QByteArray("hello world"));
    }

    void requestShape_data() {
        QTest::addColumn<bool>("http10");
        QTest::addColumn<QByteArray>("expected");
        // %20 must arrive still encoded: the client may neither decode the query nor encode the
        // percent sign a second time.
        QTest::newRow("HTTP/1.0") << true << QByteArray("HTTP/1.0|pp|v|/echo?a=1&b=%20");
        QTest::newRow("HTTP/1.1") << false << QByteArray("HTTP/1.1|pp|v|/echo?a=1&b=%20");
    }
    void requestShape() {
        QFETCH(bool, http10);
        QFETCH(QByteArray, expected);
        HttpRequest r = request(QStringLiteral("/echo?a=1&b=%20"));
        r.http10 = http10;
        r.userAgent = QStringLiteral("pp");
        r.headers = {{"X-Kx", "v"}};
        const HttpResponse res = get(r);
        QVERIFY2(res.ok(), qPrintable(res.error));
        QCOMPARE(res.body, expected);
        // This request went through /echo, which stores its Range header, so the empty text proves
        // that none was sent by default.
        QCOMPARE(m_server->lastRange(), std::string());
    }

    void headerInjectionIsRefused_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        // Sent as it stands, the line end would turn one header into two. The rows below break the
        // name instead: a line end, a colon that would move the start of the value, and no name at
        // all.
        QTest::newRow("CRLF in value") << QByteArray("X-Kx") << QByteArray("v\r\nX-Evil: 1");
        QTest::newRow("LF in name") << QByteArray("X-\nKx") << QByteArray("v");
        QTest::newRow("colon in name") << QByteArray("X-Kx: a") << QByteArray("v");
        QTest::newRow("empty name") << QByteArray() << QByteArray("v");
    }
    void headerInjectionIsRefused() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        HttpRequest r = request(QStringLiteral("/echo"));
        r.headers = {{name, value}};
        const HttpResponse res = get(r);
        QVERIFY(!res.transportOk);
        // The word in the message tells a refused header from a connection that failed for another
        // reason.
        QVERIFY(res.error.contains(QStringLiteral("header")));
    }

    void rangeFrom() {
        HttpRequest r = request(QStringLiteral("/digits"));
        r.rangeFrom = 4;
        const HttpResponse res = get(r);
        QVERIFY2(res.ok(), qPrintable(res.error));
        // Offset 4 becomes the open range bytes=4-, so of 0123456789 the part from the fifth digit
        // on comes back, and ok() has to accept 206 as well as 200.
        QCOMPARE(m_server->lastRange(), std::string("bytes=4-"));
        QCOMPARE(res.status, 206);
        QCOMPARE(res.body, QByteArray("456789"));
    }

    void errorStatusStillDeliversBody() {
        const HttpResponse res = get(request(QStringLiteral("/missing")));
        QVERIFY(res.transportOk);
        QVERIFY(!res.ok());
        QCOMPARE(res.status, 404);
        QCOMPARE(res.body, QByteArray("not here"));
    }

    void redirect() {
        HttpRequest followed = request(QStringLiteral("/moved"));
        const HttpResponse res = get(followed);
        QVERIFY2(res.ok(), qPrintable(res.error));
        QCOMPARE(res.body, QByteArray("hello world"));

        HttpRequest kept = request(QStringLiteral("/moved"));
        // With following switched off, the redirect itself is the result: a completed exchange
        // with status 302, which is not a success.
        kept.followRedirects = false;
        const HttpResponse moved = get(kept);
        QVERIFY(moved.transportOk);
        QVERIFY(!moved.ok());
        QCOMPARE(moved.status, 302);
    }

    void bodyCap_data() {
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("tooLarge");
        // A negative cap means no limit, while 0 is a real cap that a body of any size exceeds.
        // The body has 100000 bytes, so a cap of 100000 still lets it through and 99999 does not.
        QTest::newRow("no cap") << qint64(-1) << false;
        QTest::newRow("exact") << qint64(100000) << false;
        QTest::newRow("one byte short") << qint64(99999) << true;
        QTest::newRow("zero") << qint64(0) << true;
    }
    void bodyCap() {
        QFETCH(qint64, cap);
        QFETCH(bool, tooLarge);
        HttpRequest r = request(QStringLiteral("/big"));
        r.maxBodyBytes = cap;
        const HttpResponse res = get(r);
        QCOMPARE(res.bodyTooLarge, tooLarge);
        QCOMPARE(res.transportOk, !tooLarge);
        // The full size is demanded of a completed transfer only; a capped one is held to the
        // bound below, however much of it was kept.
        QCOMPARE(res.body.size(), tooLarge ? res.body.size() : 100000);
        if (tooLarge)
            QVERIFY(res.body.size() <= cap);
    }

    void shortBodyIsATransportFailure() {
        const HttpResponse res = get(request(QStringLiteral("/short")));
        QVERIFY(!res.transportOk);
        QVERIFY(!res.ok());
        QVERIFY(!res.error.isEmpty());
    }

    void refusedConnection() {
        // The inner block borrows a port from a server that is stopped again at once, so the
        // request goes to a port where nothing listens any more. With no answer at all, the status
        // stays 0.
        int port;
        {
            TinyServer gone;
            port = gone.host().section(QLatin1Char(':'), 1).toInt();
        }
        HttpRequest r;
        r.host = QStringLiteral("127.0.0.1:%1").arg(port);
        r.pathAndQuery = QStringLiteral("/hello");
        const HttpResponse res = get(r);
        QVERIFY(!res.transportOk);
        QCOMPARE(res.status, 0);
        QVERIFY(!res.error.isEmpty());
    }

    void streamDeliversHeadersThenChunks() {
        QByteArray collected;
        int headerCalls = 0;
        bool dataBeforeHeaders = false;
        const HttpResponse res = win::HttpGet::stream(
            request(QStringLiteral("/big")),
            [&](const char *data, size_t size) {
                // The order is noted in a flag and checked after the call, because a check inside
                // the callback would leave the callback and not the test.
                dataBeforeHeaders |= headerCalls == 0;
                collected.append(data, int(size));
                return true;
            },
            [&](int status, qint64 length) {
                ++headerCalls;
                QCOMPARE(status, 200);
                QCOMPARE(length, qint64(100000));
            });
        QVERIFY2(res.ok(), qPrintable(res.error));
        QCOMPARE(headerCalls, 1);
        QVERIFY(!dataBeforeHeaders);
        // Streamed bytes go to the receiver alone and are not gathered in the response a second
        // time.
        QVERIFY(res.body.isEmpty());
        QCOMPARE(collected, QByteArray(100000, 'b'));
    }

    void streamStopsWhenReceiverSaysSo() {
        qint64 received = 0;
        const HttpResponse res =
            win::HttpGet::stream(request(QStringLiteral("/endless")), [&](const char *, size_t size) {
                received += qint64(size);
                // Returning false ends the transfer. If the pieces arrive as sent, 1000 bytes
                // each, the fifth brings the sum to 5000 and is the last one taken.
                return received < 5000;
            });
        QVERIFY(res.cancelled);
        QVERIFY(!res.transportOk);
        QVERIFY(received >= 5000);
    }

    void cancelFromAnotherThread() {
        std::atomic<bool> cancel{false};
        std::atomic<bool> started{false};
        HttpRequest r = request(QStringLiteral("/endless"));
        // The request holds a pointer, so the flag has to outlive the call.
        r.cancel = &cancel;
        std::thread canceller([&] {
            // Waiting for the first data makes the cancel land in the middle of the transfer. The
            // route has no end of its own, so the return of stream() shows that the flag was
            // noticed.
            while (!started)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            cancel = true;
        });
        const HttpResponse res = win::HttpGet::stream(r, [&](const char *, size_t) {
            started = true;
            return true;
        });
        // Joined before the checks, since a failing check returns at once and would destroy a
        // thread that is still joinable.
        canceller.join();
        QVERIFY(res.cancelled);
        QVERIFY(!res.transportOk);
    }

    void cancelledBeforeStart() {
        std::atomic<bool> cancel{true};
        HttpRequest r = request(QStringLiteral("/hello"));
        r.cancel = &cancel;
        const HttpResponse res = get(r);
        // The route would have answered at once, so the empty body shows that a flag set
        // beforehand keeps the content from being fetched.
        QVERIFY(res.cancelled);
        QVERIFY(res.body.isEmpty());
    }
};

QTEST_GUILESS_MAIN(HttpGetTest)
#include "tst_HttpGet.moc"
