// libHalvex.so loaded into a host program: the check's callback values, the hand-over to a
// running updater, the start of Update in menu mode and the stale updater's removal.
#include "TestWait.h"
#include "UpgradeFixture.h"

#include <win/WindowDirectory.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Limit of a wait on the host process or what it leaves behind; ends once there.
constexpr int kHostWaitMs = 60000;

// KX_PROGRAM_DIR is joined to the file name at compile time, so the build must define it as a
// string literal.
const QString Library = QStringLiteral(KX_PROGRAM_DIR "/libHalvex.so");

// The exit code stays -1 when the host did not start, crashed or had to be killed, so a comparison
// with 0 fails in all three cases.
struct HostRun {
    int exitCode = -1;
    // Standard output only, which lets the tests compare it byte for byte.
    QByteArray output;
};

} // namespace

// One fixture serves the whole run, while each test function and each data row gets a new host
// folder. Answers, the request log and the service host therefore carry over from one test to the
// next: a test sets or clears what it depends on and puts the service host back.
class TestHalvex : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void callbackValues_data();
    void callbackValues();
    void checkRequest();
    void unreachableServiceGivesMinusOne();
    void staleUpdaterIsRemoved();
    void runningUpdaterIsActivated();
    void callMenuStartsUpdate_data();
    void callMenuStartsUpdate();
    void callMenuWithoutUpdate();

private:
    HostRun runHost(const QString &mode, const QString &version, const QString &appid);
    std::unique_ptr<UpgradeFixture> m_fixture;
    // Replacing it in init() deletes the previous folder, and with it any updater or argument
    // record left there.
    std::unique_ptr<QTemporaryDir> m_hostFolder;
};

void TestHalvex::initTestCase() {
    m_fixture = std::make_unique<UpgradeFixture>();
    QVERIFY(m_fixture->start());
    QVERIFY(QFile::exists(Library));
}

// Qt Test runs this before every data row too. The host runs as a copy in a temporary folder, so a
// test can place Update.exe or KX_Update.exe beside it without touching the build's folder.
void TestHalvex::init() {
    m_hostFolder = std::make_unique<QTemporaryDir>();
    QVERIFY(QFile::copy(QStringLiteral(KX_TESTS_BIN_DIR "/halvex-host"), m_hostFolder->filePath("HalvexHost.exe")));
}

HostRun TestHalvex::runHost(const QString &mode, const QString &version, const QString &appid) {
    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(m_hostFolder->filePath(QStringLiteral("HalvexHost.exe")), {Library, mode, version, appid});
    HostRun run;
    if (!host.waitForStarted(kHostWaitMs))
        return run;
    // This thread's events run meanwhile: the test's own windows get their messages.
    QDeadlineTimer deadline(kHostWaitMs);
    // On the state, not on waitForFinished's answer: that is false too once the events run here
    // have taken in the host's end.
    while (host.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        // Waits in slices of 20 ms so that events get their turn in between;
        // runningUpdaterIsActivated has a window in this thread that must answer while the host
        // runs.
        host.waitForFinished(20);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Read before the state is checked, so that the warning below can show what a stuck host had
    // printed.
    run.output = host.readAll();
    if (host.state() != QProcess::NotRunning) {
        // A host that never ends has no exit code: it must not pass for one that ended with 0.
        qWarning("the host did not end: %s", run.output.constData());
        host.kill();
        // Lets the killed process end before the QProcess object is destroyed.
        host.waitForFinished(kHostWaitMs);
        return run;
    }
    // After a crash exitCode() means nothing, so -1 stands in for it.
    run.exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    return run;
}

void TestHalvex::callbackValues_data() {
    QTest::addColumn<QJsonValue>("answer"); // a string is sent as it is
    QTest::addColumn<int>("upgradeType");
    QTest::newRow("forced") << QJsonValue(QJsonObject{{"code", 0}, {"type", 1}, {"version", "1.0.700"}}) << 1;
    QTest::newRow("optional") << QJsonValue(QJsonObject{{"code", 0}, {"type", 2}}) << 2;
    QTest::newRow("notice") << QJsonValue(QJsonObject{{"code", 0}, {"type", 3}}) << 3;
    QTest::newRow("latest") << QJsonValue(QJsonObject{{"code", -101}}) << -1;
    // The type alone would give 1; a code other than 0 overrides it.
    QTest::newRow("failure code") << QJsonValue(QJsonObject{{"code", 7}, {"type", 1}}) << -1;
    // Missing fields count as 0: the check succeeds and reports type 0.
    QTest::newRow("no code and no type") << QJsonValue(QJsonObject{}) << 0;
    QTest::newRow("type as a boolean") << QJsonValue(QJsonObject{{"code", 0}, {"type", true}}) << 1;
    QTest::newRow("not JSON") << QJsonValue("<html>busy</html>") << -1;
    QTest::newRow("an array") << QJsonValue(QJsonArray{QJsonObject{{"code", 0}, {"type", 1}}}) << -1;
    QTest::newRow("code as text") << QJsonValue(QJsonObject{{"code", "0"}, {"type", 1}}) << -1;
    // One more than the largest 32-bit signed integer, 2147483647. It is given as raw text, so the
    // number reaches the library exactly as written.
    QTest::newRow("type out of range") << QJsonValue("{\"code\":0,\"type\":2147483648}") << -1;
    QTest::newRow("version as a number") << QJsonValue("{\"code\":0,\"type\":3,\"version\":5}") << 3;
    QTest::newRow("url as an array") << QJsonValue(QJsonObject{{"code", 0}, {"type", 1}, {"url", QJsonArray{}}}) << 1;
    QTest::newRow("type as an object") << QJsonValue(QJsonObject{{"code", 0}, {"type", QJsonObject{}}}) << -1;
    QTest::newRow("over several reads") << QJsonValue(QJsonObject{
                                               {"code", 0}, {"type", 2}, {"explain", QString(45000, QLatin1Char('x'))}})
                                        << 2;
    // Well-formed JSON with code 0 and type 1, so only its length can turn the result into -1.
    QTest::newRow("over the size cap")
        << QJsonValue(QJsonObject{{"code", 0}, {"type", 1}, {"explain", QString(1100000, QLatin1Char('x'))}}) << -1;
}

void TestHalvex::callbackValues() {
    QFETCH(QJsonValue, answer);
    if (answer.isString())
        QVERIFY(m_fixture->setRawAnswer(QStringLiteral("TOPXUR"), QStringLiteral("1.0.691"), answer.toString()));
    else
        QVERIFY(m_fixture->setAnswer(QStringLiteral("TOPXUR"), QStringLiteral("1.0.691"), answer));
    const HostRun run = runHost(QStringLiteral("firstrun"), QStringLiteral("1.0.691"), QStringLiteral("TOPXUR"));
    QCOMPARE(run.exitCode, 0);
    QFETCH(int, upgradeType);
    // The final 1 says that the context pointer came back unchanged. The host prints the callback
    // line itself after "returned", so the order holds even when the callback comes early. For
    // type 2 the text is "returned", then "callback 2 1".
    QCOMPARE(run.output, "returned\ncallback " + QByteArray::number(upgradeType) + " 1\n");
}

void TestHalvex::checkRequest() {
    QVERIFY(m_fixture->setAnswer(QStringLiteral("TOPXUR"), QStringLiteral("1.0.691"), QJsonObject{{"code", -101}}));
    // Requests logged by earlier tests would otherwise spoil the count of one below.
    m_fixture->service().clearLog();
    QCOMPARE(runHost(QStringLiteral("firstrun"), QStringLiteral("1.0.691"), QStringLiteral("TOPXUR")).exitCode, 0);
    const QVector<QJsonObject> requests =
        m_fixture->service().requestsTo(QStringLiteral("/version/ajaxGetUpgradeInfo"));
    QCOMPARE(requests.size(), 1);
    // The signature is the MD5 of appid, version and salt joined without separators, in lower-case
    // hex.
    const QByteArray sign =
        QCryptographicHash::hash("TOPXUR1.0.691" + m_fixture->salt(), QCryptographicHash::Md5).toHex();
    QCOMPARE(requests.first().value("query").toString().toLatin1(), "appid=TOPXUR&version=1.0.691&sign=" + sign);
    QCOMPARE(requests.first().value("headers").toObject().value("User-Agent").toString(), QStringLiteral("pp"));
}

void TestHalvex::unreachableServiceGivesMinusOne() {
    m_fixture->root().setServiceHost(QStringLiteral("127.0.0.1:1"));
    const HostRun run = runHost(QStringLiteral("firstrun"), QStringLiteral("1.0.691"), QStringLiteral("TOPXUR"));
    // Put back before the comparisons, since a failing QCOMPARE leaves the function at once and
    // later tests would keep the unreachable host.
    m_fixture->root().setServiceHost(m_fixture->service().host());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, QByteArray("returned\ncallback -1 1\n"));
}

void TestHalvex::staleUpdaterIsRemoved() {
    m_fixture->root().setServiceHost(QStringLiteral("127.0.0.1:1"));
    // An empty file is enough. With the service unreachable, the test also shows that the removal
    // does not depend on a successful check.
    QFile stale(m_hostFolder->filePath(QStringLiteral("Update.exe")));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    const HostRun run = runHost(QStringLiteral("firstrun"), QStringLiteral("1.0.691"), QStringLiteral("TOPXUR"));
    m_fixture->root().setServiceHost(m_fixture->service().host());
    QCOMPARE(run.output, QByteArray("returned\ncallback -1 1\n"));
    QVERIFY(!stale.exists());
}

void TestHalvex::runningUpdaterIsActivated() {
    // A valid answer is ready, so the empty log at the end means that no request was made, not
    // that one failed.
    QVERIFY(m_fixture->setAnswer(QStringLiteral("TOPXUR"), QStringLiteral("1.0.691"), QJsonObject{{"code", 0}}));
    m_fixture->service().clearLog();
    // Declared before the window, whose handler holds a reference to it, so it is destroyed after
    // the window.
    QList<quint32> messages;
    win::RegisteredWindow updater(QStringLiteral("Update.exe"), QString(), [&](quint32 message, quint64, qint64) {
        messages << message;
        return qint64(0);
    });
    QVERIFY2(updater.isValid(), qPrintable(updater.error()));
    updater.setProperty(QStringLiteral("Update"), 1);
    updater.setVisible(true);

    const HostRun run = runHost(QStringLiteral("firstrun"), QStringLiteral("1.0.691"), QStringLiteral("TOPXUR"));
    // The host ended inside CallFirstRun with exit code 0: no return, no callback, no check.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, QByteArray());
    // The message may be handled after the host has ended, hence the wait.
    WAIT_COMPARE(messages, QList<quint32>{0x467}, kHostWaitMs);
    QVERIFY(m_fixture->service().requestsTo(QStringLiteral("/version/ajaxGetUpgradeInfo")).isEmpty());
}

void TestHalvex::callMenuStartsUpdate_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("appid");
    QTest::newRow("as KX calls it") << "1.0.691"
                                    << "TOPXUR";
    // Both values hold a blank. Splitting at it would give more than the three arguments expected.
    QTest::newRow("a blank stays inside its argument") << "1.0 691"
                                                       << "TOP XUR";
}

void TestHalvex::callMenuStartsUpdate() {
    QFETCH(QString, version);
    QFETCH(QString, appid);
    // The recorder writes beside its own program file, so this copy leaves its record in the host
    // folder.
    QVERIFY(QFile::copy(QStringLiteral(KX_TESTS_BIN_DIR "/halvex-update-recorder"),
                        m_hostFolder->filePath(QStringLiteral("KX_Update.exe"))));
    const HostRun run = runHost(QStringLiteral("menu"), version, appid);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, QByteArray("returned\n"));
    QFile record(m_hostFolder->filePath(QStringLiteral("KX_Update.args.json")));
    // The host does not wait for the recorder. QSaveFile puts the file in place only on commit, so
    // once it exists it is complete.
    WAIT_VERIFY(record.exists(), kHostWaitMs);
    QVERIFY(record.open(QIODevice::ReadOnly));
    // The recorder leaves out the program name. The first row gives "-MeunOpenRun",
    // "-VersionInfo:1.0.691" and "-UDID:TOPXUR".
    const QStringList expected{QStringLiteral("-MeunOpenRun"), QStringLiteral("-VersionInfo:") + version,
                               QStringLiteral("-UDID:") + appid};
    QCOMPARE(QJsonDocument::fromJson(record.readAll()).array().toVariantList(), QVariant(expected).toList());
}

// The new host folder holds no KX_Update.exe; the call must still return and the host end with 0.
void TestHalvex::callMenuWithoutUpdate() {
    const HostRun run = runHost(QStringLiteral("menu"), QStringLiteral("1.0.691"), QStringLiteral("TOPXUR"));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, QByteArray("returned\n"));
}

// Creates a QCoreApplication, which the event processing in runHost needs, without requiring a
// display.
QTEST_GUILESS_MAIN(TestHalvex)
#include "tst_Halvex.moc"
