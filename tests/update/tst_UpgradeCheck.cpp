// The signed upgrade check: the request on the wire and every kind of answer.
#include "UpgradeFixture.h"

#include <TestHttp.h>

#include <MD5.h>
#include <UpdateInfoGetter.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Receives the end of one check. The test's thread blocks on done, and may read ok only after
// acquiring it.
class Outcome : public UpdateInfoGetter::UpdateInfoGetterEntrust {
public:
    void OnUpdateInfoGot(bool ok) override {
        // Stored before the release, so the waiting thread sees the final value. The parameter
        // hides the field, hence this->.
        this->ok = ok;
        done.release();
    }
    bool ok = false;
    QSemaphore done;
};

// The expected sign, worked out with Qt's hash and not with MakeUpgradeSign(), so that the two can
// be held against each other. The three parts are joined without a separator, and the result is 32
// lowercase hex digits.
QByteArray signOf(const QByteArray &appid, const QByteArray &version, const QByteArray &salt) {
    return QCryptographicHash::hash(appid + version + salt, QCryptographicHash::Md5).toHex();
}

} // namespace

class TestUpgradeCheck : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void signIsStable();
    void requestOnTheWire();
    void requestAtTheService();
    void specialCharactersAreEncodedAndSigned();
    void wrongSignIsRefused();
    void serviceAnswers_data();
    void serviceAnswers();
    void answers_data();
    void answers();

private:
    bool check(UpdateInfoGetter &getter, const QByteArray &appid, const QByteArray &version);
    // Shared by all tests of the class, so answers and logged requests outlast the test that
    // caused them. Each test therefore sets the answer it needs, and clears the log before it
    // counts requests.
    std::unique_ptr<UpgradeFixture> m_fixture;
};

void TestUpgradeCheck::initTestCase() {
    m_fixture = std::make_unique<UpgradeFixture>();
    QVERIFY(m_fixture->start());
    // With an empty salt, a sign that forgot the salt would still match, and the tests here could
    // not tell.
    QVERIFY(!m_fixture->salt().isEmpty());
}

// Runs one check to its end and returns what the callback reported. True means that a usable
// answer came, not that an upgrade is offered: a refusal or a failure code in well-formed JSON
// also gives true.
bool TestUpgradeCheck::check(UpdateInfoGetter &getter, const QByteArray &appid, const QByteArray &version) {
    Outcome outcome;
    // Set before the next call, which starts the request whose end is reported to outcome.
    getter.SetEntrust(&outcome);
    getter.BuildUpgradeCheckUrl(appid, version);
    // Aborts instead of returning false. Some rows expect false, so a hang would pass for a failed
    // check, and a late callback would reach an outcome that no longer exists.
    if (!outcome.done.tryAcquire(1, 30000))
        qFatal("the upgrade check did not end");
    return outcome.ok;
}

void TestUpgradeCheck::signIsStable() {
    // Nothing is sent here, so the host need not exist; only the salt matters.
    UpdateInfoGetter getter(UpgradeService{QStringLiteral("127.0.0.1:1"), "0123456789abcdefg"});
    const QByteArray sign = getter.MakeUpgradeSign("TOPXUR", "1.0.691");
    // The hashed text is TOPXUR1.0.6910123456789abcdefg.
    QCOMPARE(sign, signOf("TOPXUR", "1.0.691", "0123456789abcdefg"));
    // A second call must give the same sign, so the getter may keep no hash state between calls.
    QCOMPARE(getter.MakeUpgradeSign("TOPXUR", "1.0.691"), sign);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(QString::fromLatin1(sign)).hasMatch());
}

// The request line and headers exactly as they leave the worker.
void TestUpgradeCheck::requestOnTheWire() {
    // A bare socket server instead of the local service, so that the request is seen as raw bytes
    // before any HTTP parsing.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QByteArray salt = "0123456789abcdefg";
    // The system picks the port in listen(), so the getter can be built only after it.
    UpdateInfoGetter getter(UpgradeService{QStringLiteral("127.0.0.1:%1").arg(server.serverPort()), salt});
    Outcome outcome;
    getter.SetEntrust(&outcome);
    getter.BuildUpgradeCheckUrl("TOPXUR", "1.0.691");

    QVERIFY(server.waitForNewConnection(30000));
    QTcpSocket *socket = server.nextPendingConnection();
    QByteArray head;
    // The head may arrive in several pieces, so reading goes on to the blank line that ends it.
    // After 30 seconds without data the loop gives up, and the comparisons below fail on the
    // incomplete head.
    while (!head.contains("\r\n\r\n") && socket->waitForReadyRead(30000))
        head += socket->readAll();
    // The length counts the body exactly: {"code":-101} is 13 bytes.
    socket->write("HTTP/1.0 200 OK\r\nContent-Length: 13\r\n\r\n{\"code\":-101}");
    socket->waitForBytesWritten(5000);
    socket->disconnectFromHost();
    QVERIFY(outcome.done.tryAcquire(1, 30000));

    // Splitting at the line feed leaves a carriage return at each line's end, which trimmed()
    // takes off below.
    const QList<QByteArray> lines = head.split('\n');
    QCOMPARE(lines.first().trimmed(), "GET /version/ajaxGetUpgradeInfo?appid=TOPXUR&version=1.0.691&sign=" +
                                          signOf("TOPXUR", "1.0.691", salt) + " HTTP/1.0");
    // Matched with the line breaks on both sides, so a longer value such as "pp/1.0" would fail.
    QVERIFY(head.contains("\r\nUser-Agent: pp\r\n"));
    QVERIFY(outcome.ok);
    // Code -101 means the newest version: the check succeeds, yet nothing is offered.
    QVERIFY(!getter.IsUpdateOffered());
    QVERIFY(!getter.IsNotLatest());
}

void TestUpgradeCheck::requestAtTheService() {
    QVERIFY(m_fixture->setAnswer(QStringLiteral("TOPXUR"), QStringLiteral("1.0.691"), QJsonObject{{"code", -101}}));
    // Drops what earlier tests sent, so that the count of 1 below covers this check alone.
    m_fixture->service().clearLog();
    // Given neither host nor salt, the getter must find both itself; the request log and the sign
    // compared below show that it found the fixture's.
    UpdateInfoGetter getter;
    QVERIFY(check(getter, "TOPXUR", "1.0.691"));
    QVERIFY(!getter.IsNotLatest());
    const QVector<QJsonObject> requests =
        m_fixture->service().requestsTo(QStringLiteral("/version/ajaxGetUpgradeInfo"));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().value("method").toString(), QStringLiteral("GET"));
    QCOMPARE(requests.first().value("query").toString().toLatin1(),
             "appid=TOPXUR&version=1.0.691&sign=" + signOf("TOPXUR", "1.0.691", m_fixture->salt()));
    QCOMPARE(requests.first().value("headers").toObject().value("User-Agent").toString(), QStringLiteral("pp"));
}

// Characters that would change the query travel percent-encoded; the sign covers the raw text.
void TestUpgradeCheck::specialCharactersAreEncodedAndSigned() {
    QVERIFY(m_fixture->setAnswer(QStringLiteral("TOPXUR"), QStringLiteral("1.0 &x=1#+"), QJsonObject{{"code", 7}}));
    m_fixture->service().clearLog();
    UpdateInfoGetter getter;
    QVERIFY(check(getter, "TOPXUR", "1.0 &x=1#+"));
    QVERIFY(!getter.IsUpdateOffered());
    // Tells the stored code 7 from a miss in the table: a version the service did not recognise
    // would get -101, and this would be false.
    QVERIFY(getter.IsNotLatest());
    const QVector<QJsonObject> requests =
        m_fixture->service().requestsTo(QStringLiteral("/version/ajaxGetUpgradeInfo"));
    QCOMPARE(requests.size(), 1);
    // Space becomes %20, & %26, = %3D, # %23 and + %2B. Unencoded, & would start another
    // parameter, # would cut the query off, and + could be read as a space.
    QCOMPARE(requests.first().value("query").toString().toLatin1(),
             "appid=TOPXUR&version=1.0%20%26x%3D1%23%2B&sign=" + signOf("TOPXUR", "1.0 &x=1#+", m_fixture->salt()));
}

void TestUpgradeCheck::wrongSignIsRefused() {
    // A complete offer is stored, so only the sign can be the reason that none arrives.
    QVERIFY(
        m_fixture->setAnswer(QStringLiteral("TOPXUR"), QStringLiteral("1.0.691"),
                             QJsonObject{{"code", 0}, {"type", 1}, {"version", "1.0.700"}, {"url", "http://h/p.7z"}}));
    UpdateInfoGetter getter(UpgradeService{m_fixture->service().host(), "not the salt"});
    // The service refuses with status 403 and code -100, but its JSON is readable, so the check
    // itself counts as successful.
    QVERIFY(check(getter, "TOPXUR", "1.0.691"));
    QVERIFY(!getter.IsUpdateOffered());
    QVERIFY(getter.IsNotLatest());
    QVERIFY(getter.GetVersion().isEmpty());
}

// The endpoint itself: refusals, and the newest version for what the table does not name.
void TestUpgradeCheck::serviceAnswers_data() {
    QTest::addColumn<QByteArray>("appid");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("sign"); // "ok": the right one
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    QTest::newRow("wrong sign") << QByteArray("TOPXUR") << QByteArray("1.0.691") << QByteArray("0123") << 403 << -100;
    // A well-formed sign of 32 digits, so it is refused for its content and not for its shape.
    QTest::newRow("sign of another version") << QByteArray("TOPXUR") << QByteArray("1.0.691")
                                             << signOf("TOPXUR", "1.0.692", m_fixture->salt()) << 403 << -100;
    // An empty sign makes the test leave the parameter out altogether, which is answered with 400
    // instead of 403.
    QTest::newRow("no sign") << QByteArray("TOPXUR") << QByteArray("1.0.691") << QByteArray() << 400 << -1;
    QTest::newRow("appid not in the table")
        << QByteArray("TOPXUA") << QByteArray("1.0.0") << QByteArray("ok") << 200 << -101;
    QTest::newRow("version not in the table")
        << QByteArray("TOPXUR") << QByteArray("9.9.9") << QByteArray("ok") << 200 << -101;
}

void TestUpgradeCheck::serviceAnswers() {
    QFETCH(QByteArray, appid);
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, sign);
    // The stored code is 0, so a lookup that ignored appid or version would return 0 where the
    // rows expect -101.
    QVERIFY(m_fixture->setAnswer(QStringLiteral("TOPXUR"), QStringLiteral("1.0.691"), QJsonObject{{"code", 0}}));
    // Joined without percent-encoding, so the rows may use only characters that mean nothing in a
    // query.
    QByteArray query = "appid=" + appid + "&version=" + version;
    if (!sign.isEmpty())
        query += "&sign=" + (sign == "ok" ? signOf(appid, version, m_fixture->salt()) : sign);
    // Asked directly, without UpdateInfoGetter, which would neither show the HTTP status nor send
    // a wrong sign on demand.
    const TestHttpReply reply =
        TestHttp::get(m_fixture->url(QStringLiteral("/version/ajaxGetUpgradeInfo?") + QString::fromLatin1(query)));
    QTEST(reply.status, "status");
    QTEST(QJsonDocument::fromJson(reply.body).object().value("code").toInt(), "code");
}

void TestUpgradeCheck::answers_data() {
    QTest::addColumn<QJsonValue>("answer"); // an object or array, or a string sent raw
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("notLatest");
    // 0 when the answer names no type, -1 when the check failed.
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("packageName");

    // The base that most rows change in one key. The {host} in it is filled in by the service when
    // it answers.
    const QJsonObject offer{{"code", 0},
                            {"version", "1.0.700"},
                            {"md5", "0123456789abcdef0123456789abcdef"},
                            {"explain", "http://{host}/explain.html"},
                            {"url", "http://{host}/pkg/full.7z"}};
    // Takes the object by value, so each row alters its own copy and offer stays as it is. An
    // existing key is replaced, a new one added.
    auto with = [](QJsonObject o, const char *key, const QJsonValue &v) {
        o.insert(QLatin1String(key), v);
        return o;
    };
    QTest::newRow("forced") << QJsonValue(with(offer, "type", 1)) << true << true << true << 1 << QByteArray("full.7z");
    QTest::newRow("notice") << QJsonValue(with(offer, "type", 3)) << true << true << true << 3 << QByteArray("full.7z");
    QTest::newRow("optional") << QJsonValue(with(offer, "type", 2)) << true << true << true << 2
                              << QByteArray("full.7z");
    // A missing type does not spoil the offer; it is just not a forced one.
    QTest::newRow("no type") << QJsonValue(offer) << true << true << true << 0 << QByteArray("full.7z");
    QTest::newRow("url without a slash") << QJsonValue(with(offer, "url", "full.7z")) << true << true << true << 0
                                         << QByteArray("58290Browser.zip");
    // The package name is the url path's last segment; a fixed name where none is usable.
    QTest::newRow("empty answer") << QJsonValue(QJsonObject{}) << true << true << true << 0
                                  << QByteArray("58290Browser.zip");
    QTest::newRow("url ends in a slash") << QJsonValue(with(offer, "url", "http://h/pkg/")) << true << true << true << 0
                                         << QByteArray("58290Browser.zip");
    QTest::newRow("package url with a query") << QJsonValue(with(offer, "url", "http://h/pkg/full.7z?x=1")) << true
                                              << true << true << 0 << QByteArray("full.7z");
    // Query and fragment must be cut off before the last slash is looked for. Searching the whole
    // url would find the slash in "#c/d" and name the package "d".
    QTest::newRow("query holding a slash") << QJsonValue(with(offer, "url", "http://h/get/full.7z?from=a/b.zip#c/d"))
                                           << true << true << true << 0 << QByteArray("full.7z");
    // Taken as a file name, ".." would mean the parent folder.
    QTest::newRow("package name dot-dot") << QJsonValue(with(offer, "url", "http://h/pkg/..")) << true << true << true
                                          << 0 << QByteArray("58290Browser.zip");
    QTest::newRow("package name with a space") << QJsonValue(with(offer, "url", "http://h/pkg/a b.7z")) << true << true
                                               << true << 0 << QByteArray("58290Browser.zip");
    QTest::newRow("latest") << QJsonValue(QJsonObject{{"code", -101}}) << true << false << false << 0 << QByteArray();
    // The same kind of version fails the check in an offer, but with code -101 it is not used and
    // does no harm.
    QTest::newRow("latest, no usable version")
        << QJsonValue(QJsonObject{{"code", -101}, {"version", "../.."}}) << true << false << false << 0 << QByteArray();
    QTest::newRow("failure code") << QJsonValue(QJsonObject{{"code", 7}}) << true << false << true << 0 << QByteArray();
    // Ends like the failure code 7: neither an offer nor the newest version.
    QTest::newRow("code as a boolean") << QJsonValue(QJsonObject{{"code", true}}) << true << false << true << 0
                                       << QByteArray();
    // Each of these is a failed check.
    QTest::newRow("HTML page") << QJsonValue("<html><body>502</body></html>") << false << false << false << -1
                               << QByteArray();
    // The object at the front is valid by itself, but the whole body has to be JSON.
    QTest::newRow("trailing text") << QJsonValue("{\"code\":-101} and more") << false << false << false << -1
                                   << QByteArray();
    // The array holds a valid offer, so only the outer shape is wrong.
    QTest::newRow("an array") << QJsonValue(QJsonArray{offer}) << false << false << false << -1 << QByteArray();
    QTest::newRow("code as text") << QJsonValue(with(offer, "code", "0")) << false << false << false << -1
                                  << QByteArray();
    QTest::newRow("type as an object") << QJsonValue(with(offer, "type", QJsonObject{})) << false << false << false
                                       << -1 << QByteArray();
    // 4294967296 is 2^32. Cut to 32 bits it would become 0 and pass as an offer.
    QTest::newRow("code out of range") << QJsonValue("{\"code\":4294967296}") << false << false << false << -1
                                       << QByteArray();
    // Rounded down, 1.5 would become 1, a forced upgrade.
    QTest::newRow("fractional type") << QJsonValue(with(offer, "type", 1.5)) << false << false << false << -1
                                     << QByteArray();
    QTest::newRow("version as a number") << QJsonValue(with(offer, "version", 1.07)) << false << false << false << -1
                                         << QByteArray();
    QTest::newRow("url as an array") << QJsonValue(with(offer, "url", QJsonArray{})) << false << false << false << -1
                                     << QByteArray();
    QTest::newRow("version leaves its folder")
        << QJsonValue(with(offer, "version", "../../1.0.700")) << false << false << false << -1 << QByteArray();
    QTest::newRow("version with a slash")
        << QJsonValue(with(offer, "version", "1.0/700")) << false << false << false << -1 << QByteArray();
}

void TestUpgradeCheck::answers() {
    QFETCH(QJsonValue, answer);
    QFETCH(bool, ok);
    // A JSON string stands for a body sent as it is, which allows text that is not JSON at all.
    if (answer.isString())
        QVERIFY(m_fixture->setRawAnswer(QStringLiteral("TOPXUR"), QStringLiteral("1.0.691"), answer.toString()));
    else
        QVERIFY(m_fixture->setAnswer(QStringLiteral("TOPXUR"), QStringLiteral("1.0.691"), answer));
    UpdateInfoGetter getter;
    QCOMPARE(check(getter, "TOPXUR", "1.0.691"), ok);
    QVERIFY(ok || !getter.lastError().isEmpty());
    QTEST(getter.GetUpdateType(), "type");
    // Type 1 alone forces the upgrade, and only after a successful check.
    QCOMPARE(getter.IsForceUpdate(), ok && getter.GetUpdateType() == 1);
    if (!ok) {
        // Several refused answers carry a good version and url beside the bad value; nothing of
        // them may stay behind in the getter.
        QVERIFY(getter.GetVersion().isEmpty());
        QVERIFY(getter.GetUrl().isEmpty());
        return;
    }
    QTEST(getter.IsUpdateOffered(), "offered");
    QTEST(getter.IsNotLatest(), "notLatest");
    if (getter.IsUpdateOffered()) {
        QTEST(getter.GetPackageName(), "packageName");
        // A key the answer lacks reads as an empty string here, so the empty answer expects empty
        // version, MD5 and explain from the getter.
        const QJsonObject sent = answer.toObject();
        QCOMPARE(getter.GetVersion(), sent.value("version").toString().toUtf8());
        QCOMPARE(getter.GetMd5(), sent.value("md5").toString().toUtf8());
        QCOMPARE(QString::fromUtf8(getter.GetExplain()),
                 sent.value("explain").toString().replace("{host}", m_fixture->service().host()));
    }
}

QTEST_GUILESS_MAIN(TestUpgradeCheck)
#include "tst_UpgradeCheck.moc"
