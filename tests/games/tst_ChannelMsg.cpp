// The catalogue client against the local service: exact requests, signatures, the cookie and
// every rule by which a reply becomes a signal.
#include "MorvApkInfo.h"
#include "MorvChannelMsg.h"
#include "MorvVarifyMD5.h"
#include "ResidentMemory.h"
#include "TestEnvironment.h"
#include "TestHttp.h"
#include "TestWait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <memory>

namespace {

// Limit of a wait for an answer of the local service; ends once it comes.
constexpr int kAnswerWaitMs = 60000;
// Limit of a wait for an ended transfer's connection to be closed; ends once it is.
constexpr int kCloseWaitMs = 20000;
// Past every cap of the client (a games answer may take up to 16 MiB), yet small on the wire
// when gzip-encoded.
constexpr qint64 kBombBytes = qint64(256) << 20;
// What a refused reply may take beyond its cap while it is read.
constexpr qint64 kReadingRoomKiB = 4 << 10;

// Joined to the end of the signed text before hashing in every signed /api.php request. client()
// takes it as the default key, and one row of channelGameRefused swaps it for another to be turned
// down.
const QByteArray kSignKey = "KxLocalCatalog16";
// Ends the hashed text of the installer requests: MD5 of appid, version and this, with no
// separators. client() doesn't set it, so the expected signatures match only if
// Config::fromDeployment() brings the same value.
const QByteArray kSalt = "KxLocalUpgrade17!";
// The channel source that client() puts into each configuration. It has to come back as the value
// of the KX_SOURCE cookie.
const QByteArray kSource = "src_1001";

// Gives 32 lowercase hex digits, and the queries are compared byte for byte, so the letter case
// counts. It takes bytes rather than text because the encoding is part of what is signed: the row
// outside ASCII hashes UTF-8.
QByteArray md5Hex(const QByteArray &bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// A file that can't be opened or holds no JSON object gives an empty object, with no error of its
// own. Callers see that as a missing member, which is why installerAnswersOfTheSampleService
// checks the app ids first.
QJsonObject readObject(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

// Makes the parent folders too, so a file can be written into a service root that has no such
// folder yet. An existing file is replaced whole; emulatorAnswers relies on this to rewrite the
// same file for each row.
bool writeJson(const QString &path, const QJsonObject &object) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(QJsonDocument(object).toJson()) > 0;
}

// Copies the matching files of one folder, without descending into subfolders. QFile::copy doesn't
// overwrite, so a target file that already exists makes the whole copy fail.
bool copyFolder(const QString &from, const QString &to, const QStringList &filters) {
    QDir().mkpath(to);
    const QDir source(from);
    const QStringList names = source.entryList(filters, QDir::Files);
    for (const QString &name : names) {
        if (!QFile::copy(source.filePath(name), QDir(to).filePath(name)))
            return false;
    }
    // No match counts as failure: a wrong or empty source folder then stops initTestCase, instead
    // of starting a service with nothing to offer.
    return !names.isEmpty();
}

// One catalogue entry with all its members. The id is a QJsonValue so that a test can give it as
// text, the usual form here, or as a number. "{host}" stands for the service's address, which is
// filled in by the time a client sees the value; gameByPackageName checks that on the icon.
QJsonObject game(const QJsonValue &id, const QString &package, const QString &channel) {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), QStringLiteral("游戏 ") + package},
            {QStringLiteral("icon"), QStringLiteral("http://{host}/icons/") + package},
            {QStringLiteral("downurl"), QStringLiteral("http://{host}/apks/") + package + QStringLiteral(".apk")},
            {QStringLiteral("md5"), QStringLiteral("00112233445566778899AABBCCDDEEFF")},
            {QStringLiteral("package_name"), package},
            {QStringLiteral("package_versionCode"), QStringLiteral("8")},
            {QStringLiteral("package_versionName"), QStringLiteral("2.0")},
            {QStringLiteral("read"), true},
            {QStringLiteral("channel"), channel}};
}

// Connections of this process to port on loopback that are still open. Only a client's end of a
// connection has the service's port as its remote one.
int openConnectionsTo(int port) {
    // Summed over both tables, so the result is 0 only when neither of them shows an established
    // connection to the port.
    int open = 0;
    // IPv4 and IPv6 sockets are listed in separate tables, and a client may reach loopback through
    // either. A table that can't be opened is passed over, as on a system without IPv6.
    for (const char *table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            // The columns are padded with blanks, so simplified() has to collapse them before the
            // split gives fixed positions. The port is the hex part after the colon: a remote
            // address of 0100007F:1F90 gives 1F90, which is 8080.
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            // sl local_address rem_address st ...; 01 is ESTABLISHED
            if (fields.size() > 3 && fields.at(3) == "01" &&
                fields.at(2).split(':').value(1).toInt(nullptr, 16) == port)
                ++open;
        }
    }
    return open;
}

// Until no connection to port is open, in an event loop of its own as a message box runs one;
// false at the limit.
bool waitUntilClosed(int port) {
    // Started before the first look, so the limit covers the whole wait.
    QElapsedTimer timer;
    timer.start();
    // Events of this thread go on being delivered while the loop runs, so a client living here can
    // still finish its transfer and close the socket. Sleeping between looks would hold up the
    // very thing that is waited for.
    QEventLoop loop;
    QTimer look;
    // Capturing by reference is sound here: look, loop and timer are locals of this function, and
    // the lambda runs only while exec() does.
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (openConnectionsTo(port) == 0 || timer.hasExpired(kCloseWaitMs))
            loop.quit();
    });
    look.start(20);
    // With nothing open the loop is never entered, so a call after the close costs no 20 ms tick.
    if (openConnectionsTo(port) > 0)
        loop.exec();
    // Looks once more instead of trusting the reason the loop ended: a connection that closes just
    // as the limit passes still counts as closed.
    if (openConnectionsTo(port) == 0)
        return true;
    qWarning("still open after %d ms: a connection to port %d", kCloseWaitMs, port);
    return false;
}

} // namespace

// Runs clients against two services that are started once and shared by the test methods. Faults
// and request logs live in those services, so a test that sets a fault clears it or limits it to
// one request, and a test that reads the log empties it first. Clients are made per test, apart
// from the process-wide instance.
class ChannelMsgTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other slots and runs none of them if it fails, so they
    // may take both services as started.
    void initTestCase();

    // Qt Test pairs a slot with the one of the same name plus "_data" and runs it once for each
    // row found there. A renamed test needs its data slot renamed as well.
    void requestsOnTheWire_data();
    void requestsOnTheWire();
    void channelGameFromTheSampleCatalogue();
    void channelGameWithBadPackageName_data();
    void channelGameWithBadPackageName();
    void channelGameRefused_data();
    void channelGameRefused();
    void packagesByIds();
    void packagesByIdsReadIdsLeniently();
    void manyIdsGoOutInRequestsTheServiceTakes();
    void oneFailedPartFailsTheWholeAnswer();
    void valuesTheGameListCannotHoldAreRefused_data();
    void valuesTheGameListCannotHoldAreRefused();
    void gameByPackageName();
    void emulatorAnswers_data();
    void emulatorAnswers();
    void installerAnswersOfTheSampleService();
    void hallInformation();
    void failedReplies_data();
    void failedReplies();
    void repliesAreCappedAsTheyArrive_data();
    void repliesAreCappedAsTheyArrive();
    void failureIsToldOnceTheTransferHasEnded_data();
    void failureIsToldOnceTheTransferHasEnded();
    void twoRepliesInFlight();
    void processInstanceUsesTheDeployment();
    void downloadCounter();

private:
    // The default limit of 20 s lies below the 60 s of kAnswerWaitMs: a request that gets no
    // answer ends as a failure signal the test can report, not as a wait that runs out.
    std::unique_ptr<MorvChannelMsg> client(const LocalService &service, const QByteArray &signKey = kSignKey,
                                           int timeoutMs = 20000) const;
    void send(MorvChannelMsg &client, const QString &kind, const QString &argument) const;
    // Calls record with the arguments of every answer signal of client: the record (or the
    // number of records), success and message; or, of the installer and hall answers, their
    // texts joined.
    void onEveryAnswer(MorvChannelMsg *client, const std::function<void(const QVariantList &)> &record);
    static bool isFailure(const QVariantList &arguments);
    static QString faultedPath(const QString &kind);
    void writeEmulatorAnswer(const QJsonObject &answer) const;

    // Members are destroyed in reverse order, so both services go before the temporary folders
    // they serve from and before the system root whose deployment file they were given. Keep this
    // order when adding members.
    std::unique_ptr<TestSystemRoot> m_system;
    // Holds the root folder of each service and the package that channelGameFromTheSampleCatalogue
    // downloads; it is removed with the test object.
    QTemporaryDir m_roots;
    std::unique_ptr<LocalService> m_samples; // the catalogue built from the sample packages
    std::unique_ptr<LocalService> m_custom;  // a catalogue.json of odd games
};

// Prepares two roots below m_roots: a copy of the sample data, and a hand-written catalogue whose
// entries sit on the borders of what the client accepts. The tests refer to those entries by id,
// package and channel, so changing one here changes what they expect.
void ChannelMsgTest::initTestCase() {
    // Has to come first: both services take its deployment file, and client() starts from
    // Config::fromDeployment().
    m_system = std::make_unique<TestSystemRoot>();
    const QString samples = m_roots.filePath(QStringLiteral("samples"));
    // The macro is a string literal that the compiler joins to the following one, so it must be
    // defined with its quotes.
    const QString data = QStringLiteral(KX_PROGRAM_DIR "/service-data");
    // The service works on copies, so whatever is written below its root leaves the program's own
    // data as it was. Of the files folder only the JSON manifests are taken; the installer test
    // compares answers with those and downloads no installer.
    QVERIFY(copyFolder(data + QStringLiteral("/apks"), samples + QStringLiteral("/apks"), {QStringLiteral("*")}));
    QVERIFY(
        copyFolder(data + QStringLiteral("/files"), samples + QStringLiteral("/files"), {QStringLiteral("*.json")}));
    m_samples = std::make_unique<LocalService>(samples, m_system->deploymentIni());
    QVERIFY(m_samples->start());

    const QString custom = m_roots.filePath(QStringLiteral("custom"));
    // Ids 9, 10 and 11 are ordinary games, the last with a numeric id. Ids 20 to 25 carry package
    // names the client has to refuse: empty, with a separator, with parent folders, with two dots,
    // with a blank, and one of 5,004 characters.
    const QJsonArray games{
        game(QStringLiteral("9"), QStringLiteral("com.custom.nine"), QStringLiteral("c9")),
        game(QStringLiteral("10"), QStringLiteral("com.custom.ten"), QStringLiteral("c10")),
        game(11, QStringLiteral("com.custom.eleven"), QStringLiteral("c11")),
        game(QStringLiteral("20"), QString(), QStringLiteral("empty")),
        game(QStringLiteral("21"), QStringLiteral("com/evil"), QStringLiteral("slash")),
        game(QStringLiteral("22"), QStringLiteral("../evil"), QStringLiteral("parent")),
        game(QStringLiteral("23"), QStringLiteral("com..evil"), QStringLiteral("dots")),
        game(QStringLiteral("24"), QStringLiteral("com.evil game"), QStringLiteral("blank")),
        game(QStringLiteral("25"), QStringLiteral("com.") + QString(5000, 'a'), QStringLiteral("long"))};
    // toObject() returns a copy, so the numeric version code has to be put back with replace().
    // Index 2 is the place of game 11 in the array above.
    QJsonObject eleven = games.at(2).toObject();
    eleven.insert(QStringLiteral("package_versionCode"), 5);
    QJsonArray customGames = games;
    customGames.replace(2, eleven);
    // Values at and beyond what the game list holds (six bytes to a '"' in the file).
    QJsonObject longIcon = game(QStringLiteral("30"), QStringLiteral("com.custom.longicon"), QStringLiteral("c30"));
    // 70,000 characters on top of the address, well past the limit, to show that an address is
    // measured as well as a name.
    longIcon.insert(QStringLiteral("icon"), QStringLiteral("http://{host}/") + QString(70000, QLatin1Char('i')));
    QJsonObject longName = game(QStringLiteral("31"), QStringLiteral("com.custom.longname"), QStringLiteral("c31"));
    // One '"' more than fits: 10,923 times 6 bytes is 65,538.
    longName.insert(QStringLiteral("name"), QString(10923, QLatin1Char('"')));
    QJsonObject fullName = game(QStringLiteral("32"), QStringLiteral("com.custom.fullname"), QStringLiteral("c32"));
    // The longest name of this kind that is accepted: 10,922 times 6 bytes is 65,532. Together
    // with the entry above it pins the limit to within a single character.
    fullName.insert(QStringLiteral("name"), QString(10922, QLatin1Char('"')));
    customGames << longIcon << longName << fullName;
    // The "mnq" members are plain texts without "{host}", so hallInformation can check that such
    // values reach the client unchanged.
    QVERIFY(
        writeJson(custom + QStringLiteral("/catalogue.json"),
                  {{QStringLiteral("games"), customGames},
                   {QStringLiteral("mnq"), QJsonObject{{QStringLiteral("QQqunurl"), QStringLiteral("http://join/me")},
                                                       {QStringLiteral("QQqun"), QStringLiteral("10086")}}}}));
    // Gets the same deployment file as m_samples but its own root, so a fault or log of one
    // service doesn't touch the other.
    m_custom = std::make_unique<LocalService>(custom, m_system->deploymentIni());
    QVERIFY(m_custom->start());
}

// Builds a client of its own for the calling test. Whatever isn't overridden here, the salt of the
// installer requests among it, comes from the deployment.
std::unique_ptr<MorvChannelMsg> ChannelMsgTest::client(const LocalService &service, const QByteArray &signKey,
                                                       int timeoutMs) const {
    MorvChannelMsg::Config config = MorvChannelMsg::Config::fromDeployment();
    config.requestTimeoutMs = timeoutMs;
    // Points the client at the given service whatever host the deployment names.
    // processInstanceUsesTheDeployment is the test that goes by the deployment's host instead.
    config.serviceHost = service.host();
    config.catalogueSignKey = signKey;
    config.channelSource = kSource;
    return std::make_unique<MorvChannelMsg>(config);
}

// Turns a row's kind and argument into one call of the client, so the tables can stay plain text.
// "dotnet" and "mnq" ignore the argument; "ids" and "count" read numbers from it.
void ChannelMsgTest::send(MorvChannelMsg &client, const QString &kind, const QString &argument) const {
    if (kind == QLatin1String("channel")) {
        client.getChannelGameInfo(argument);
    } else if (kind == QLatin1String("ids")) {
        // "3,17" becomes the ids 3 and 17. Empty parts are skipped, so an empty argument gives an
        // empty list, and not a list with id 0.
        QVector<int> ids;
        for (const QString &id : argument.split(QLatin1Char(','), Qt::SkipEmptyParts))
            ids << id.toInt();
        client.getPackageByIds(ids);
    } else if (kind == QLatin1String("package")) {
        client.getGameInfoByPackageName(argument);
    } else if (kind == QLatin1String("emu")) {
        client.getEmuInfo(argument);
    } else if (kind == QLatin1String("dotnet")) {
        client.getDotNetDownloadUrl();
    } else if (kind == QLatin1String("mnq")) {
        client.getLudoraInfo();
    } else if (kind == QLatin1String("count")) {
        client.reportDownload(argument.toInt());
    } else {
        // QFAIL marks the test as failed but returns from this helper only; the caller goes on to
        // its wait.
        QFAIL(qPrintable(QStringLiteral("unknown request kind ") + kind));
    }
}

// The shape of the list tells the two kinds of answer apart: three values for game answers, one
// for installer and hall answers. isFailure and failedReplies depend on that. The download counter
// has no signal here, so tests of kind "count" must look for another sign that a request has
// ended.
void ChannelMsgTest::onEveryAnswer(MorvChannelMsg *client, const std::function<void(const QVariantList &)> &record) {
    connect(client, &MorvChannelMsg::onGetChannelGameInfoDone, this,
            [record](MorvApkInfo *i, bool ok, const QString &e) {
                record({QVariant::fromValue(i), ok, e});
            });
    // Passes on the number of records and not the records, which are gone once control is back in
    // the event loop; a list kept by the test would then hold dead pointers.
    connect(client, &MorvChannelMsg::onGetPackageByIdsDone, this,
            [record](const QVector<MorvApkInfo *> &i, bool ok, const QString &e) {
                record({i.size(), ok, e});
            });
    connect(client, &MorvChannelMsg::onGetGameInfoByPackageNameDone, this,
            [record](MorvApkInfo *i, bool ok, const QString &e) {
                record({QVariant::fromValue(i), ok, e});
            });
    // The joined text is empty only if all five are, so one comparison shows that nothing at all
    // was offered.
    connect(client, &MorvChannelMsg::onGetEmuInfoDone, this,
            [record](const QString &a, const QString &b, const QString &c, const QString &d, const QString &e) {
                record({a + b + c + d + e});
            });
    connect(client, &MorvChannelMsg::onGetDotNetDownloadUrlDone, this,
            [record](const QString &a, const QString &b) { record({a + b}); });
    connect(client, &MorvChannelMsg::onGetLudoraInfoDone, this,
            [record](const QString &a, const QString &b) { record({a + b}); });
}

// A single value is an installer or hall answer, which fails by being empty. Otherwise the flag at
// index 1 decides; an empty list has no such value and counts as a failure too.
bool ChannelMsgTest::isFailure(const QVariantList &arguments) {
    return arguments.size() == 1 ? arguments.at(0).toString().isEmpty() : !arguments.value(1).toBool();
}

// The path a fault has to be set on to hit a request of this kind. Channel, ids, package and hall
// requests share /api.php, so a fault there meets whichever of them comes next.
QString ChannelMsgTest::faultedPath(const QString &kind) {
    if (kind == QLatin1String("emu") || kind == QLatin1String("dotnet"))
        return QStringLiteral("/version/ajaxGetUpgradeInfo");
    return kind == QLatin1String("count") ? QStringLiteral("/index/ajaxDown") : QStringLiteral("/api.php");
}

// Gives both app ids the same answer, so a single row shows how the emulator and the .NET reader
// treat the same reply. The file is replaced while m_custom is running, so it has to be written
// before the requests go out. QVERIFY returns from this helper only.
void ChannelMsgTest::writeEmulatorAnswer(const QJsonObject &answer) const {
    QVERIFY(writeJson(m_custom->filesRoot() + QStringLiteral("/upgrade/answers.json"),
                      {{QStringLiteral("TOPXUA"), QJsonObject{{QStringLiteral("*"), answer}}},
                       {QStringLiteral("TOPXUW"), QJsonObject{{QStringLiteral("*"), answer}}}}));
}

// Each row holds the complete query, so the order of parameters and their escaping are tested
// along with the signature. A signature covers the plain value, never its percent-encoded form.
void ChannelMsgTest::requestsOnTheWire_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("query");

    QTest::newRow("channel game") << "channel"
                                  << "1001"
                                  << "/api.php"
                                  << "c=channel&m=getChannelGameInfo&key=1001&sign=" + md5Hex("1001" + kSignKey);
    // In the query "&" becomes %26, "=" %3D, a blank %20, "#" %23, "%" %25 and "+" %2B, while the
    // hash is taken over the nine characters as typed. Left unescaped, the "&" would end the key
    // and begin another parameter.
    QTest::newRow("channel key that would split the query")
        << "channel"
        << "a&b=c d#%+"
        << "/api.php"
        << "c=channel&m=getChannelGameInfo&key=a%26b%3Dc%20d%23%25%2B&sign=" + md5Hex("a&b=c d#%+" + kSignKey);
    // The two characters are six bytes in UTF-8. Those bytes are what is escaped in the query and
    // also what is hashed.
    QTest::newRow("channel key outside ASCII") << "channel"
                                               << "渠道"
                                               << "/api.php"
                                               << "c=channel&m=getChannelGameInfo&key=%E6%B8%A0%E9%81%93&sign=" +
                                                      md5Hex(QStringLiteral("渠道").toUtf8() + kSignKey);
    // Here the signature travels as "key", not "sign", and covers the list with its brackets:
    // "[3,17]" followed by the signing key. Brackets and commas go out unescaped.
    QTest::newRow("ids 3 and 17") << "ids"
                                  << "3,17"
                                  << "/api.php"
                                  << "c=android&m=getPackageByIds&ids=[3,17]&key=" + md5Hex("[3,17]" + kSignKey);
    // An empty list is still sent and signed, as "[]"; the client doesn't answer it by itself.
    QTest::newRow("no ids") << "ids"
                            << ""
                            << "/api.php"
                            << "c=android&m=getPackageByIds&ids=[]&key=" + md5Hex("[]" + kSignKey);
    QTest::newRow("package name") << "package"
                                  << "com.kestrix.sample.racer"
                                  << "/api.php"
                                  << "c=android&m=getGameInfoByPackageName&packagename=com.kestrix.sample.racer&key=" +
                                         md5Hex("com.kestrix.sample.racer" + kSignKey);
    // App id and version are hashed back to back, then the salt. With no separator between them,
    // the order alone fixes the text.
    QTest::newRow("emulator") << "emu"
                              << "2.10.3.582"
                              << "/version/ajaxGetUpgradeInfo"
                              << "appid=TOPXUA&version=2.10.3.582&sign=" + md5Hex("TOPXUA2.10.3.582" + kSalt);
    QTest::newRow("no emulator") << "emu"
                                 << "0.0.0.0"
                                 << "/version/ajaxGetUpgradeInfo"
                                 << "appid=TOPXUA&version=0.0.0.0&sign=" + md5Hex("TOPXUA0.0.0.0" + kSalt);
    QTest::newRow(".NET") << "dotnet"
                          << ""
                          << "/version/ajaxGetUpgradeInfo"
                          << "appid=TOPXUW&version=0.0.0.0&sign=" + md5Hex("TOPXUW0.0.0.0" + kSalt);
    // This request carries no signature. QByteArray is spelled out because Qt Test stores a bare
    // literal as a QString, which wouldn't fit the column's type.
    QTest::newRow("hall information") << "mnq"
                                      << ""
                                      << "/api.php" << QByteArray("c=android&m=getMnqInfo");
    // The counter sends the id alone, also unsigned.
    QTest::newRow("download counter") << "count"
                                      << "5"
                                      << "/index/ajaxDown" << QByteArray("id=5");
}

// Checks what the service logged and leaves the reply aside. That also suits the download counter,
// which reports nothing back through a signal.
void ChannelMsgTest::requestsOnTheWire() {
    QFETCH(QString, kind);
    QFETCH(QString, argument);
    QFETCH(QString, path);
    QFETCH(QByteArray, query);
    // m_samples is shared, and its log may hold requests of earlier tests; without this, entry 0
    // could be one of those.
    m_samples->clearLog();
    auto msg = client(*m_samples);
    send(*msg, kind, argument);
    WAIT_COMPARE(m_samples->requests().size(), 1, kAnswerWaitMs);
    const QJsonObject request = m_samples->requests().at(0);
    QCOMPARE(request.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    QCOMPARE(request.value(QStringLiteral("path")).toString(), path);
    // The log keeps the query as it was sent, percent-encoded and so pure ASCII; toLatin1() loses
    // nothing.
    QCOMPARE(request.value(QStringLiteral("query")).toString().toLatin1(), query);
    const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
    // Checked in every row, so the cookie has to go to the installer and counter paths as well as
    // to /api.php.
    QCOMPARE(headers.value(QStringLiteral("Cookie")).toString().toLatin1(), "KX_SOURCE=" + kSource);
}

void ChannelMsgTest::channelGameFromTheSampleCatalogue() {
    // The first sample package is game 1 on channel 1001, in its newest version.
    QFile list(m_samples->filesRoot() + QStringLiteral("/apks/apks.json"));
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QJsonArray apks = QJsonDocument::fromJson(list.readAll()).array();
    QVERIFY(!apks.isEmpty());
    const QString package = apks.at(0).toObject().value(QStringLiteral("package")).toString();
    // Starts empty, and a missing versionCode reads as 0, so the first entry of the package with a
    // positive code is taken. Later ones replace it only with a higher code; on a tie the earlier
    // one stays.
    QJsonObject newest;
    for (const QJsonValue &apk : apks) {
        const QJsonObject o = apk.toObject();
        if (o.value(QStringLiteral("package")).toString() == package &&
            o.value(QStringLiteral("versionCode")).toInt() > newest.value(QStringLiteral("versionCode")).toInt())
            newest = o;
    }

    auto msg = client(*m_samples);
    // The spy is connected before the request goes out, so the answer can't slip past it.
    QSignalSpy spy(msg.get(), &MorvChannelMsg::onGetChannelGameInfoDone);
    msg->getChannelGameInfo(QStringLiteral("1001"));
    QVERIFY(spy.wait(kAnswerWaitMs));
    QCOMPARE(spy.at(0).at(1).toBool(), true);
    QCOMPARE(spy.at(0).at(2).toString(), QString());
    // The record arrives without a parent, as checked further down, so the receiver has to delete
    // it. Taking it over here also frees it when a later comparison ends the test.
    std::unique_ptr<MorvApkInfo> info(spy.at(0).at(0).value<MorvApkInfo *>());
    QVERIFY(info);
    // The key is the one asked for. Users of the record can tell from it which request it answers,
    // as twoRepliesInFlight does.
    QCOMPARE(info->channelKey, QStringLiteral("1001"));
    QCOMPARE(info->serverid, 1);
    QCOMPARE(info->packagename, package);
    QCOMPARE(info->name, newest.value(QStringLiteral("label")).toString());
    QCOMPARE(info->versioncode, newest.value(QStringLiteral("versionCode")).toInt());
    QCOMPARE(info->version, newest.value(QStringLiteral("versionName")).toString());
    QCOMPARE(info->md5, newest.value(QStringLiteral("md5")).toString());
    QCOMPARE(
        info->serverSource,
        QStringLiteral("http://%1/apks/%2").arg(m_samples->host(), newest.value(QStringLiteral("file")).toString()));
    // A channel answer fills neither a local path nor an activity, and the size stays 0: don't
    // take these from a fresh record.
    QVERIFY(info->localSource.isEmpty() && info->activity.isEmpty());
    QCOMPARE(info->size, 0u);
    QCOMPARE(info->state, qint32(ApkState::Installed));
    QVERIFY(!info->parent());

    // The package behind the download address is the one the MD5 names, and the icon is there.
    const TestHttpReply package_ = TestHttp::get(info->serverSource);
    QCOMPARE(package_.status, 200);
    const QString downloaded = m_roots.filePath(QStringLiteral("downloaded.apk"));
    QFile out(downloaded);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(package_.body);
    // Closed before the worker opens the file, since bytes still in the buffer would be missing
    // from its hash.
    out.close();
    auto *worker = new MorvVarifyMD5(downloaded, info.get());
    // Set up before the worker starts: on a pool thread it could finish before a later connection
    // is made.
    QSignalSpy hashed(worker, &MorvVarifyMD5::VarifyResult);
    QThreadPool::globalInstance()->start(worker, 0);
    WAIT_COMPARE(hashed.count(), 1, kAnswerWaitMs);
    // Compared as text, so the worker and the catalogue have to write the MD5 in the same letter
    // case.
    QCOMPARE(hashed.at(0).at(0).toString(), info->md5);
    const TestHttpReply icon = TestHttp::get(info->icon);
    QCOMPARE(icon.status, 200);
    // These are the first four bytes of a PNG file. The hex escape ends at "P", which is no hex
    // digit.
    QVERIFY(icon.body.startsWith("\x89PNG"));
}

// The rows name the channels of games 20 to 25. Each of them is listed and properly signed for, so
// the package name alone is what gets it refused.
void ChannelMsgTest::channelGameWithBadPackageName_data() {
    QTest::addColumn<QString>("channel");
    QTest::newRow("empty") << "empty";
    QTest::newRow("path separator") << "slash";
    QTest::newRow("parent folder") << "parent";
    QTest::newRow("two dots") << "dots";
    QTest::newRow("blank") << "blank";
    QTest::newRow("over 4 KiB") << "long";
}

void ChannelMsgTest::channelGameWithBadPackageName() {
    QFETCH(QString, channel);
    auto msg = client(*m_custom);
    QSignalSpy spy(msg.get(), &MorvChannelMsg::onGetChannelGameInfoDone);
    msg->getChannelGameInfo(channel);
    QVERIFY(spy.wait(kAnswerWaitMs));
    // Leaves time for a second signal; the count below would be 1 at this point even if another
    // one were on its way.
    QTest::qWait(50);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<MorvApkInfo *>(), nullptr);
    QCOMPARE(spy.at(0).at(1).toBool(), false);
    // The message stays empty, since neither the network nor the service failed. That sets this
    // case apart from "Network Error" and from the service's own messages.
    QCOMPARE(spy.at(0).at(2).toString(), QString());
}

// Both messages come from the service, which shows that its text is passed on. "c9" is a valid
// channel, so in the second row only the signature can be the reason.
void ChannelMsgTest::channelGameRefused_data() {
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QByteArray>("signKey");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown channel") << "no-such-channel" << kSignKey << "unknown channel";
    QTest::newRow("wrong signing key") << "c9" << QByteArray("NotTheServiceKey") << "sign error";
}

void ChannelMsgTest::channelGameRefused() {
    QFETCH(QString, channel);
    QFETCH(QByteArray, signKey);
    auto msg = client(*m_custom, signKey);
    QSignalSpy spy(msg.get(), &MorvChannelMsg::onGetChannelGameInfoDone);
    msg->getChannelGameInfo(channel);
    QVERIFY(spy.wait(kAnswerWaitMs));
    QCOMPARE(spy.at(0).at(0).value<MorvApkInfo *>(), nullptr);
    QCOMPARE(spy.at(0).at(1).toBool(), false);
    QTEST(spy.at(0).at(2).toString(), "message");
}

// Gathers plain values inside the slot, while the records are alive, and keeps the records
// themselves only as QPointers, which turn null when an object is deleted.
void ChannelMsgTest::packagesByIds() {
    auto msg = client(*m_custom);
    QVector<QPointer<MorvApkInfo>> records;
    QVector<int> ids;
    QVector<QString> names;
    bool success = false;
    // The underscore avoids Qt's "signals" keyword, which is a macro.
    int signals_ = 0;
    connect(msg.get(), &MorvChannelMsg::onGetPackageByIdsDone, this,
            [&](const QVector<MorvApkInfo *> &infos, bool ok, const QString &) {
                ++signals_;
                success = ok;
                for (MorvApkInfo *info : infos) {
                    records << info;
                    ids << info->serverid;
                    names << info->packagename;
                }
            });
    // 404 isn't in the catalogue. It must neither fail the answer nor leave a null entry in the
    // list.
    msg->getPackageByIds({9, 10, 404});
    WAIT_COMPARE(signals_, 1, kAnswerWaitMs);
    QVERIFY(success);
    // Members in the order of their names as text: "10" before "9"; unknown ids are left out.
    QCOMPARE(ids, (QVector<int>{10, 9}));
    // The ids and the names were collected in the same loop, so equal order in both lists shows
    // that each name belongs to its id.
    QCOMPARE(names, (QVector<QString>{QStringLiteral("com.custom.ten"), QStringLiteral("com.custom.nine")}));
    // The records only live until control is back in the event loop.
    WAIT_VERIFY(std::all_of(records.begin(), records.end(), [](const QPointer<MorvApkInfo> &r) { return r.isNull(); }),
                kAnswerWaitMs);

    // Asking for nothing is a success with an empty list. A caller that waits for the signal gets
    // one here too.
    QSignalSpy spy(msg.get(), &MorvChannelMsg::onGetPackageByIdsDone);
    msg->getPackageByIds({});
    QVERIFY(spy.wait(kAnswerWaitMs));
    QVERIFY(spy.at(0).at(0).value<QVector<MorvApkInfo *>>().isEmpty());
    QCOMPARE(spy.at(0).at(1).toBool(), true);
}

// The two games that exist stand at either end of the list, 9 first and 10 last. An answer built
// from one part alone would therefore miss at least one of them.
void ChannelMsgTest::manyIdsGoOutInRequestsTheServiceTakes() {
    // 10,003 ids make one id list far beyond the service's 8 KiB request line; every part of
    // the request keeps its form and signature, and one answer carries the games of all.
    QVector<int> ids{9};
    // Adds 10,001 ids. Commas included, the 9,000 of four digits take 45,000 characters and the
    // 1,001 of five digits another 6,006.
    for (int id = 1000; id < 11001; ++id)
        ids << id;
    ids << 10;
    m_custom->clearLog();
    auto msg = client(*m_custom);
    QSignalSpy spy(msg.get(), &MorvChannelMsg::onGetPackageByIdsDone);
    msg->getPackageByIds(ids);
    QVERIFY(spy.wait(kAnswerWaitMs));
    // Were there one signal per part, the others would follow within this time and raise the
    // count.
    QTest::qWait(100);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toBool(), true);
    QVector<int> answered;
    for (const MorvApkInfo *info : spy.at(0).at(0).value<QVector<MorvApkInfo *>>())
        answered << info->serverid;
    // The order in which the parts' games are put together is left open; only the set of games is
    // checked.
    std::sort(answered.begin(), answered.end());
    QCOMPARE(answered, (QVector<int>{9, 10}));

    const QVector<QJsonObject> requests = m_custom->requestsTo(QStringLiteral("/api.php"));
    // A single request would mean the list wasn't divided, and the checks in the loop below would
    // then prove little.
    QVERIFY2(requests.size() > 1, qPrintable(QString::number(requests.size())));
    QVector<int> sent;
    for (const QJsonObject &request : requests) {
        const QByteArray query = request.value(QStringLiteral("query")).toString().toLatin1();
        // The path and the "?" are counted too, as they share the request line with the query.
        // Checking the query alone would let a slightly longer line through.
        QVERIFY2(QByteArray("/api.php?" + query).size() < 8192, query.left(80).constData());
        QVERIFY(query.startsWith("c=android&m=getPackageByIds&ids="));
        // Takes the text between "ids=" and the next "&" and undoes any percent-encoding, so this
        // check holds whether or not the client escapes brackets and commas.
        const QByteArray list = QByteArray::fromPercentEncoding(query.mid(query.indexOf("ids=") + 4).split('&').at(0));
        // Each part is signed for its own list. A signature over the full list would be the same
        // in all of them and match none.
        QCOMPARE(query.mid(query.indexOf("&key=") + 5), md5Hex(list + kSignKey));
        QVERIFY(list.startsWith('[') && list.endsWith(']'));
        // Cuts off the brackets and collects the ids of this part; over all parts they must add up
        // to the list that was asked for.
        for (const QByteArray &id : list.mid(1, list.size() - 2).split(','))
            sent << id.toInt();
    }
    // The parts go out side by side: the service may log them in any order.
    std::sort(sent.begin(), sent.end());
    std::sort(ids.begin(), ids.end());
    // Equal sorted lists mean that each id went out exactly once: none lost at a border between
    // parts and none sent twice.
    QCOMPARE(sent, ids);
}

// 4,000 ids of four digits take about 20,000 characters, more than one request may carry, so
// several parts go out and only one of them meets the fault.
void ChannelMsgTest::oneFailedPartFailsTheWholeAnswer() {
    QVector<int> ids;
    for (int id = 1000; id < 5000; ++id)
        ids << id;
    // The one listed game. If the parts that succeeded were handed on after all, it could show up
    // in the list that has to be empty.
    ids << 9;
    // Answers a single request with status 500; the remaining parts get their normal replies.
    QVERIFY(m_custom->setFault(QStringLiteral("/api.php"), {500, -1, 0, false, 1}));
    auto msg = client(*m_custom);
    QSignalSpy spy(msg.get(), &MorvChannelMsg::onGetPackageByIdsDone);
    msg->getPackageByIds(ids);
    QVERIFY(spy.wait(kAnswerWaitMs));
    QTest::qWait(100);
    // Cleared ahead of the comparisons, because a failing one returns at once and would leave the
    // fault to later tests.
    QVERIFY(m_custom->clearFaults());
    QCOMPARE(spy.count(), 1);
    QVERIFY(spy.at(0).at(0).value<QVector<MorvApkInfo *>>().isEmpty());
    QCOMPARE(spy.at(0).at(1).toBool(), false);
    QCOMPARE(spy.at(0).at(2).toString(), QStringLiteral("Network Error"));
}

// Of the three entries only the last fits. It guards against a limit set too low, the first two
// against one that is missing or too high.
void ChannelMsgTest::valuesTheGameListCannotHoldAreRefused_data() {
    QTest::addColumn<int>("serverId");
    QTest::addColumn<QString>("package");
    QTest::addColumn<bool>("fits");
    QTest::newRow("70,000-character icon address") << 30 << QStringLiteral("com.custom.longicon") << false;
    QTest::newRow("name one '\"' too long") << 31 << QStringLiteral("com.custom.longname") << false;
    QTest::newRow("name at the limit") << 32 << QStringLiteral("com.custom.fullname") << true;
}

// Sends the same entry down all three ways a game can arrive. For a single game a value that
// doesn't fit fails the request; in a list it only removes that game.
void ChannelMsgTest::valuesTheGameListCannotHoldAreRefused() {
    QFETCH(int, serverId);
    QFETCH(QString, package);
    QFETCH(bool, fits);
    auto msg = client(*m_custom);

    QSignalSpy channel(msg.get(), &MorvChannelMsg::onGetChannelGameInfoDone);
    // Custom games have "c" and their id as channel, so id 30 is asked for as "c30".
    msg->getChannelGameInfo(QStringLiteral("c%1").arg(serverId));
    QVERIFY(channel.wait(kAnswerWaitMs));
    // Null when refused. Otherwise the record belongs to this test, which the unique_ptr takes
    // care of.
    std::unique_ptr<MorvApkInfo> pushed(channel.at(0).at(0).value<MorvApkInfo *>());
    QCOMPARE(bool(pushed), fits);
    QCOMPARE(channel.at(0).at(1).toBool(), fits);

    QSignalSpy byName(msg.get(), &MorvChannelMsg::onGetGameInfoByPackageNameDone);
    msg->getGameInfoByPackageName(package);
    QVERIFY(byName.wait(kAnswerWaitMs));
    std::unique_ptr<MorvApkInfo> named(byName.at(0).at(0).value<MorvApkInfo *>());
    QCOMPARE(bool(named), fits);
    QCOMPARE(byName.at(0).at(1).toBool(), fits);

    // A newer version with such a value is left out; the others of the answer stay.
    QSignalSpy byIds(msg.get(), &MorvChannelMsg::onGetPackageByIdsDone);
    // Game 9 is there to show that the rest of the answer survives when its neighbour is dropped.
    msg->getPackageByIds({9, serverId});
    QVERIFY(byIds.wait(kAnswerWaitMs));
    QCOMPARE(byIds.at(0).at(1).toBool(), true);
    QVector<int> answered;
    for (const MorvApkInfo *info : byIds.at(0).at(0).value<QVector<MorvApkInfo *>>())
        answered << info->serverid;
    // Sorted by id as text, so "32" comes before "9".
    QCOMPARE(answered, (fits ? QVector<int>{serverId, 9} : QVector<int>{9}));
}

void ChannelMsgTest::packagesByIdsReadIdsLeniently() {
    // Game 11 carries its id and version code as JSON numbers: both read as 0.
    auto msg = client(*m_custom);
    // Starts at -1 so that the expected 0 can only come from the record and not from a slot that
    // never ran.
    int serverId = -1;
    int versionCode = -1;
    QString package;
    connect(msg.get(), &MorvChannelMsg::onGetPackageByIdsDone, this,
            [&](const QVector<MorvApkInfo *> &infos, bool, const QString &) {
                // Inside a lambda QCOMPARE returns from the lambda only. The package name then
                // stays empty and the wait below runs out, which ends the test as well.
                QCOMPARE(infos.size(), 1);
                serverId = infos.at(0)->serverid;
                versionCode = infos.at(0)->versioncode;
                package = infos.at(0)->packagename;
            });
    msg->getPackageByIds({11});
    // The slot sets the package name last, so once it matches, both numbers have been stored.
    WAIT_COMPARE(package, QStringLiteral("com.custom.eleven"), kAnswerWaitMs);
    QCOMPARE(serverId, 0);
    QCOMPARE(versionCode, 0);
}

// This lookup fills fewer members than a channel request. The catalogue holds a download address,
// an MD5 and version code 8 for the game, yet none of them is in the record.
void ChannelMsgTest::gameByPackageName() {
    auto msg = client(*m_custom);
    QSignalSpy spy(msg.get(), &MorvChannelMsg::onGetGameInfoByPackageNameDone);
    msg->getGameInfoByPackageName(QStringLiteral("com.custom.ten"));
    QVERIFY(spy.wait(kAnswerWaitMs));
    std::unique_ptr<MorvApkInfo> info(spy.at(0).at(0).value<MorvApkInfo *>());
    QVERIFY(info);
    QCOMPARE(spy.at(0).at(1).toBool(), true);
    QCOMPARE(info->packagename, QStringLiteral("com.custom.ten"));
    QCOMPARE(info->serverid, 10);
    QCOMPARE(info->name, QStringLiteral("游戏 com.custom.ten"));
    QCOMPARE(info->icon, QStringLiteral("http://%1/icons/com.custom.ten").arg(m_custom->host()));
    // Comes from the entry's "read" member, which game() sets to true.
    QCOMPARE(info->guide, true);
    QVERIFY(info->serverSource.isEmpty() && info->md5.isEmpty());
    QCOMPARE(info->versioncode, 0);

    // "data" without "id": one signal, no record, success.
    spy.clear();
    msg->getGameInfoByPackageName(QStringLiteral("com.not.listed"));
    QVERIFY(spy.wait(kAnswerWaitMs));
    QTest::qWait(50);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<MorvApkInfo *>(), nullptr);
    // Success with a null record means that the service answered and doesn't list the game.
    // Callers have to check the pointer as well as the flag.
    QCOMPARE(spy.at(0).at(1).toBool(), true);
    QCOMPARE(spy.at(0).at(2).toString(), QString());
}

// A row gives one reply and what each of the two readers makes of it. A refused reply still leads
// to a signal, with all of its texts empty.
void ChannelMsgTest::emulatorAnswers_data() {
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QStringList>("expected"); // url, md5, version, restore, added
    QTest::addColumn<QStringList>("dotNet");   // url, md5 of the same answer to the .NET request

    // Every entry of such a list ends in a newline, the last one too, so two entries give two
    // lines and an empty array gives an empty text.
    const QJsonObject content{
        {QStringLiteral("restore"), QJsonArray{QStringLiteral("修复一"), QStringLiteral("修复二")}},
        {QStringLiteral("added"), QJsonArray{}}};
    const QJsonObject offer{{QStringLiteral("success"), true},
                            {QStringLiteral("url"), QStringLiteral("http://{host}/files/MorvCore_9.9")},
                            {QStringLiteral("md5"), QStringLiteral("ABCDEF0123456789ABCDEF0123456789")},
                            {QStringLiteral("version"), QStringLiteral("9.9")},
                            {QStringLiteral("content"), content}};
    const QStringList none{QString(), QString(), QString(), QString(), QString()};
    const QStringList noDotNet{QString(), QString()};
    const QStringList dotNetOffer{QStringLiteral("http://{host}/files/MorvCore_9.9"),
                                  QStringLiteral("ABCDEF0123456789ABCDEF0123456789")};

    QTest::newRow("offer") << offer
                           << QStringList{QStringLiteral("http://{host}/files/MorvCore_9.9"),
                                          QStringLiteral("ABCDEF0123456789ABCDEF0123456789"), QStringLiteral("9.9"),
                                          QStringLiteral("修复一\n修复二\n"), QString()}
                           << dotNetOffer;
    // The mere presence of "code" turns the reply into a refusal, whatever its value or type. 0 is
    // no exception, although the rest of the offer is intact.
    for (const QJsonValue &code : {QJsonValue(0), QJsonValue(-101), QJsonValue(QStringLiteral("x"))}) {
        QJsonObject withCode = offer;
        withCode.insert(QStringLiteral("code"), code);
        // The value is wrapped in an array because a JSON document here needs an array or object
        // at its top; the row names come out as [0], [-101] and ["x"].
        QTest::addRow("code member %s", qPrintable(QJsonDocument(QJsonArray{code}).toJson(QJsonDocument::Compact)))
            << withCode << none << noDotNet;
    }
    QJsonObject refused = offer;
    // The text "true" isn't the boolean: "success" has to be a real JSON true.
    refused.insert(QStringLiteral("success"), QStringLiteral("true"));
    QTest::newRow("success not a boolean") << refused << none << noDotNet;
    // "$raw" makes the service send the text as the whole body, which a normal answer object
    // couldn't express.
    QTest::newRow("not JSON") << QJsonObject{{QStringLiteral("$raw"), QStringLiteral("<html>维护中</html>")}} << none
                              << noDotNet;
    QTest::newRow("JSON array") << QJsonObject{{QStringLiteral("$raw"), QStringLiteral("[1,2]")}} << none << noDotNet;
    QJsonObject oddTypes = offer;
    // A member of the wrong type reads as empty and the offer stands. Here the MD5 is lost but
    // address and version remain.
    oddTypes.insert(QStringLiteral("md5"), 99);
    // "restore" is no array and gives no lines. In "added" the number 7 becomes an empty line, so
    // the text is a newline, then the second entry and its newline.
    oddTypes.insert(QStringLiteral("content"),
                    QJsonObject{{QStringLiteral("restore"), QStringLiteral("one")},
                                {QStringLiteral("added"), QJsonArray{7, QStringLiteral("新")}}});
    QTest::newRow("members of other types")
        << oddTypes
        << QStringList{QStringLiteral("http://{host}/files/MorvCore_9.9"), QString(), QStringLiteral("9.9"), QString(),
                       QStringLiteral("\n新\n")}
        << QStringList{QStringLiteral("http://{host}/files/MorvCore_9.9"), QString()};
    // The version names the installer's file: one that could leave the cache folder is no offer.
    for (const QJsonValue &version : {QJsonValue(QStringLiteral("../../bin")), QJsonValue(QStringLiteral("1.0/x")),
                                      QJsonValue(QStringLiteral("1.0 beta")), QJsonValue(QString()), QJsonValue(3)}) {
        // Only the emulator reader refuses these. The .NET answer has no version in it, so the
        // same reply is still an offer there.
        QJsonObject unsafe = offer;
        unsafe.insert(QStringLiteral("version"), version);
        QTest::addRow("version %s", qPrintable(QJsonDocument(QJsonArray{version}).toJson(QJsonDocument::Compact)))
            << unsafe << none << dotNetOffer;
    }
}

void ChannelMsgTest::emulatorAnswers() {
    QFETCH(QJsonObject, answer);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, dotNet);
    // The address of the service is known only at run time, so the rows keep the placeholder and
    // it is replaced here, just as the service does in its answers.
    expected.replaceInStrings(QStringLiteral("{host}"), m_custom->host());
    dotNet.replaceInStrings(QStringLiteral("{host}"), m_custom->host());
    writeEmulatorAnswer(answer);
    auto msg = client(*m_custom);
    QSignalSpy emu(msg.get(), &MorvChannelMsg::onGetEmuInfoDone);
    QSignalSpy dotNetSpy(msg.get(), &MorvChannelMsg::onGetDotNetDownloadUrlDone);
    // Both requests are under way together, and the sum of the two counts is waited for, since
    // either answer may come first.
    msg->getEmuInfo(QStringLiteral("1.0.0.0"));
    msg->getDotNetDownloadUrl();
    WAIT_COMPARE(emu.count() + dotNetSpy.count(), 2, kAnswerWaitMs);
    QStringList got;
    for (const QVariant &v : emu.at(0))
        got << v.toString();
    QCOMPARE(got, expected);
    QCOMPARE((QStringList{dotNetSpy.at(0).at(0).toString(), dotNetSpy.at(0).at(1).toString()}), dotNet);
}

// Expected values are read from the manifests and not written down here, so the test goes on
// working when the offered files change.
void ChannelMsgTest::installerAnswersOfTheSampleService() {
    // The sample service offers the built emulator installer and DotNet.exe by their manifests.
    const QJsonObject emulator = readObject(m_samples->filesRoot() + QStringLiteral("/files/emulator.json"));
    const QJsonObject dotNet = readObject(m_samples->filesRoot() + QStringLiteral("/files/dotnet.json"));
    // An unreadable manifest stops the test here; otherwise empty expected values could match
    // empty answers further down.
    QCOMPARE(emulator.value(QStringLiteral("appid")).toString(), QStringLiteral("TOPXUA"));
    QCOMPARE(dotNet.value(QStringLiteral("appid")).toString(), QStringLiteral("TOPXUW"));
    const QString version = emulator.value(QStringLiteral("version")).toString();

    auto msg = client(*m_samples);
    QSignalSpy emu(msg.get(), &MorvChannelMsg::onGetEmuInfoDone);
    msg->getEmuInfo(QStringLiteral("0.0.0.0"));
    QVERIFY(emu.wait(kAnswerWaitMs));
    const QString base = QStringLiteral("http://") + m_samples->host();
    QCOMPARE(emu.at(0).at(0).toString(), base + emulator.value(QStringLiteral("path")).toString());
    QCOMPARE(emu.at(0).at(1).toString(), emulator.value(QStringLiteral("md5")).toString());
    QCOMPARE(emu.at(0).at(2).toString(), version);
    // The notes are there and end in a newline, the form emulatorAnswers shows for its lists.
    QVERIFY(emu.at(0).at(3).toString().endsWith(QLatin1Char('\n')));

    // The newest installed version is told nothing new.
    msg->getEmuInfo(version);
    // wait() looks for the next signal, so the spy now holds two entries and the new one is at
    // index 1.
    QVERIFY(emu.wait(kAnswerWaitMs));
    for (const QVariant &v : emu.at(1))
        QVERIFY(v.toString().isEmpty());

    QSignalSpy net(msg.get(), &MorvChannelMsg::onGetDotNetDownloadUrlDone);
    msg->getDotNetDownloadUrl();
    QVERIFY(net.wait(kAnswerWaitMs));
    QCOMPARE(net.at(0).at(0).toString(), base + dotNet.value(QStringLiteral("path")).toString());
    QCOMPARE(net.at(0).at(1).toString(), dotNet.value(QStringLiteral("md5")).toString());
}

// The address comes first and the group number second. The sample service's address holds its own
// host and has to lead to a page; the custom one shows that a full address passes through as it
// is.
void ChannelMsgTest::hallInformation() {
    auto samples = client(*m_samples);
    QSignalSpy spy(samples.get(), &MorvChannelMsg::onGetLudoraInfoDone);
    samples->getLudoraInfo();
    QVERIFY(spy.wait(kAnswerWaitMs));
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("http://%1/group").arg(m_samples->host()));
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("612345678"));
    QCOMPARE(TestHttp::get(spy.at(0).at(0).toString()).status, 200);

    auto custom = client(*m_custom);
    QSignalSpy customSpy(custom.get(), &MorvChannelMsg::onGetLudoraInfoDone);
    custom->getLudoraInfo();
    QVERIFY(customSpy.wait(kAnswerWaitMs));
    QCOMPARE(customSpy.at(0).at(0).toString(), QStringLiteral("http://join/me"));
    QCOMPARE(customSpy.at(0).at(1).toString(), QStringLiteral("10086"));
}

// In these columns status 0, truncate -1 and padTo -1 leave that side of the reply alone, so a row
// changes only what its name says. "count" isn't among the kinds, as it has no answer signal to
// check.
void ChannelMsgTest::failedReplies_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<qint64>("truncate");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<qint64>("padTo");
    QTest::addColumn<bool>("chunked");
    // Past every cap of the client: a games answer may take up to 16 MiB.
    const qint64 oversized = (16 << 20) + 1;

    const struct {
        const char *kind;
        const char *argument;
    } requests[] = {{"channel", "1001"}, {"ids", "1,2"}, {"package", "com.kestrix.sample.racer"},
                    {"emu", "0.0.0.0"},  {"dotnet", ""}, {"mnq", ""}};
    for (const auto &r : requests) {
        // Starts a row with its kind and argument and returns a pointer to it, so the lines below
        // can append the remaining six values in column order. The row data belongs to Qt Test.
        const auto row = [&r](const char *what) {
            return &(QTest::addRow("%s: %s", r.kind, what) << r.kind << r.argument);
        };
        *row("status 500") << 500 << false << qint64(-1) << 0 << qint64(-1) << false;
        *row("page that is no JSON") << 200 << false << qint64(-1) << 0 << qint64(-1) << false;
        *row("connection dropped") << 0 << true << qint64(-1) << 0 << qint64(-1) << false;
        *row("body cut short") << 0 << false << qint64(12) << 0 << qint64(-1) << false;
        // The answer would come, but long after the client's time limit: a loaded machine that
        // keeps the client from running for a few seconds still sees its limit pass first.
        *row("no answer in time") << 0 << false << qint64(-1) << 2 * kCloseWaitMs << qint64(-1) << false;
        // The right answer, followed by blanks past the cap.
        *row("oversized body, announced") << 0 << false << qint64(-1) << 0 << oversized << false;
        *row("oversized body, chunked") << 0 << false << qint64(-1) << 0 << oversized << true;
    }
}

// Whatever went wrong, exactly one signal has to come. Game answers say "Network Error" with no
// record; installer and hall answers are merely empty.
void ChannelMsgTest::failedReplies() {
    QFETCH(QString, kind);
    QFETCH(QString, argument);
    QFETCH(int, status);
    QFETCH(bool, drop);
    QFETCH(qint64, truncate);
    QFETCH(int, delayMs);
    QFETCH(qint64, padTo);
    QFETCH(bool, chunked);
    LocalService::Fault fault;
    fault.status = status;
    fault.drop = drop;
    fault.truncateAfter = truncate;
    fault.delayMs = delayMs;
    fault.padTo = padTo;
    fault.chunked = chunked;
    fault.count = 0; // until cleared: the network layer resends a request once on a dropped connection
    // Set before the client sends anything, so the first request meets it already.
    QVERIFY(m_samples->setFault(faultedPath(kind), fault));

    // Short for the answer that comes late; an oversized one has to fail for its size alone.
    auto msg = client(*m_samples, kSignKey, padTo >= 0 ? kAnswerWaitMs : 500);
    QVariantList arguments;
    int count = 0;
    onEveryAnswer(msg.get(), [&](const QVariantList &args) {
        ++count;
        arguments = args;
    });
    send(*msg, kind, argument);
    WAIT_COMPARE(count, 1, kAnswerWaitMs);
    // A transfer that is ended by the client could report twice, once for the abort and once for
    // its end. This pause would bring the second signal to light.
    QTest::qWait(50);
    QCOMPARE(count, 1);
    // One value means the texts were joined, so an empty one shows that no address, checksum or
    // version got through.
    if (arguments.size() == 1) {
        QCOMPARE(arguments.at(0).toString(), QString()); // installer and hall answers: nothing offered
    } else {
        QCOMPARE(arguments.at(1).toBool(), false);
        QCOMPARE(arguments.at(2).toString(), QStringLiteral("Network Error"));
        if (kind == QLatin1String("ids"))
            QCOMPARE(arguments.at(0).toInt(), 0);
        else
            QCOMPARE(arguments.at(0).value<MorvApkInfo *>(), nullptr);
    }
    // With count 0 the fault lasts until it is taken back, and later tests use the same service.
    QVERIFY(m_samples->clearFaults());
}

// The caps are in KiB, as the kernel's memory figures are: 16 << 10 is 16 MiB, 1 << 10 is 1 MiB
// and the counter's is 64 KiB. The compressed rows matter because the size announced on the wire
// says little about what the body unpacks to.
void ChannelMsgTest::repliesAreCappedAsTheyArrive_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<qint64>("capKiB");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("gzip");

    const struct {
        const char *kind;
        const char *argument;
        qint64 capKiB;
    } readers[] = {{"ids", "1,2", 16 << 10},
                   {"emu", "0.0.0.0", 1 << 10},
                   {"dotnet", "", 1 << 10},
                   {"mnq", "", 16 << 10},
                   {"count", "1", 64}};
    for (const auto &r : readers) {
        QTest::addRow("%s: gzip-encoded, sized", r.kind) << r.kind << r.argument << r.capKiB << false << true;
        QTest::addRow("%s: gzip-encoded, chunked", r.kind) << r.kind << r.argument << r.capKiB << true << true;
        QTest::addRow("%s: plain, chunked", r.kind) << r.kind << r.argument << r.capKiB << true << false;
    }
}

// A reply far past its cap, a few hundred KiB on the wire when compressed, is refused with only
// a cap's worth held, however long the GUI thread is away: its transfer ends, its answer fails.
void ChannelMsgTest::repliesAreCappedAsTheyArrive() {
    QFETCH(QString, kind);
    QFETCH(QString, argument);
    QFETCH(qint64, capKiB);
    QFETCH(bool, chunked);
    QFETCH(bool, gzip);
    LocalService::Fault fault;
    // 256 MiB, sixteen times the largest cap. If the client held the whole body, the growth would
    // stand far above the permitted amount.
    fault.padTo = kBombBytes;
    fault.chunked = chunked;
    fault.gzip = gzip;
    QVERIFY(m_samples->setFault(faultedPath(kind), fault));
    auto msg = client(*m_samples, kSignKey, kAnswerWaitMs);
    QVariantList arguments;
    int count = 0;
    onEveryAnswer(msg.get(), [&](const QVariantList &args) {
        ++count;
        arguments = args;
    });

    // VmHWM is the highest resident size so far. It has to be reset here, or an earlier test's
    // peak would be measured instead of this reply's.
    QVERIFY(ResidentMemory::resetPeak());
    // Taken just before the request, so memory already in use isn't counted against the reply.
    const qint64 residentBefore = ResidentMemory::statusKiB("VmRSS");
    m_samples->clearLog();
    send(*msg, kind, argument);
    // The request has reached the service before the thread goes to sleep, so the pause falls into
    // the time when the reply comes in.
    WAIT_COMPARE(m_samples->requestsTo(faultedPath(kind)).size(), 1, kAnswerWaitMs);
    // The GUI thread busy elsewhere for a moment, as the hall's is when a store pick opens a
    // dialog: the network layer must not read on meanwhile.
    QThread::msleep(1000);
    const bool counter = kind == QLatin1String("count"); // no answer is told
    if (!counter)
        WAIT_COMPARE(count, 1, kAnswerWaitMs);
    // For the counter this is the only sign that the transfer has ended. For the others it makes
    // sure that nothing is still being read when the peak is taken.
    QVERIFY(waitUntilClosed(m_samples->port()));
    // Peak minus starting size, both in KiB. Going by the peak also catches memory that was taken
    // and given back in the meantime.
    const qint64 grown = ResidentMemory::statusKiB("VmHWM") - residentBefore;
    // For the emulator 1,024 + 4,096 = 5,120 KiB are allowed, for games 16,384 + 4,096 = 20,480,
    // against a body of 262,144 KiB.
    QVERIFY2(grown < capKiB + kReadingRoomKiB,
             qPrintable(QStringLiteral("resident grew by %1 KiB for a cap of %2 KiB").arg(grown).arg(capKiB)));
    if (!counter)
        QVERIFY(isFailure(arguments));
    QVERIFY(m_samples->clearFaults());
}

// A stallAfter of -1 means no stall. In the size rows 20 MiB arrive first, more than the largest
// cap, so the client has cause to refuse while the connection is still open and silent.
void ChannelMsgTest::failureIsToldOnceTheTransferHasEnded_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<qint64>("stallAfter");
    QTest::addColumn<int>("delayMs");

    const struct {
        const char *kind;
        const char *argument;
    } readers[] = {{"ids", "1,2"}, {"emu", "0.0.0.0"}, {"dotnet", ""}, {"mnq", ""}};
    // Either way the service holds the connection open for longer than the wait for its end.
    for (const auto &r : readers) {
        // Past every cap, then silence until the client closes the connection.
        QTest::addRow("%s: refused for its size", r.kind) << r.kind << r.argument << qint64(20 << 20) << 0;
        // The service would answer, but long after the client's time limit.
        QTest::addRow("%s: no answer in time", r.kind) << r.kind << r.argument << qint64(-1) << 2 * kCloseWaitMs;
    }
}

// The failure is told as the hall takes it, with a message box's own event loop running in the
// handler: by then the failed request's connection is closed.
void ChannelMsgTest::failureIsToldOnceTheTransferHasEnded() {
    QFETCH(QString, kind);
    QFETCH(QString, argument);
    QFETCH(qint64, stallAfter);
    QFETCH(int, delayMs);
    LocalService::Fault fault;
    // Only the size rows get the padded body; the late rows keep the normal answer and are merely
    // delayed.
    fault.padTo = stallAfter >= 0 ? kBombBytes : -1;
    fault.chunked = true;
    fault.stallAfter = stallAfter;
    fault.delayMs = delayMs;
    fault.count = 1;
    QVERIFY(m_samples->setFault(faultedPath(kind), fault));
    // Each row leaves one possible reason for the failure: with 60 s allowed the size must be it,
    // and with 500 ms against a delay of 40 s the time limit must.
    auto msg = client(*m_samples, kSignKey, stallAfter >= 0 ? kAnswerWaitMs : 500);
    int count = 0;
    bool failed = false;
    bool closedWhileTold = false;
    // Runs inside the client's signal, and the nested loop goes on delivering events meanwhile.
    // The client has to cope with that, and a second signal sent during the wait would show in
    // count.
    onEveryAnswer(msg.get(), [&](const QVariantList &args) {
        ++count;
        failed = isFailure(args);
        closedWhileTold = waitUntilClosed(m_samples->port());
    });
    send(*msg, kind, argument);
    // The handler itself may take up to kCloseWaitMs, so its limit is added to that of the answer.
    WAIT_COMPARE(count, 1, kAnswerWaitMs + kCloseWaitMs);
    QVERIFY(failed);
    QVERIFY(closedWhileTold);
}

void ChannelMsgTest::twoRepliesInFlight() {
    // The first request is held back by the service: its signal comes second.
    LocalService::Fault slow;
    // The delay covers one request, so the second is answered at once and overtakes the first.
    slow.delayMs = 1500;
    slow.count = 1;
    QVERIFY(m_samples->setFault(QStringLiteral("/api.php"), slow));
    m_samples->clearLog();
    auto msg = client(*m_samples);
    QStringList order;
    connect(msg.get(), &MorvChannelMsg::onGetChannelGameInfoDone, this,
            [&](MorvApkInfo *info, bool ok, const QString &) {
                // Returns from the lambda only. The key is then not recorded, and the wait for two
                // entries fails.
                QVERIFY(ok && info);
                order << info->channelKey;
                // The receiver owns the record, and nothing here needs it once its key is noted.
                delete info;
            });
    msg->getChannelGameInfo(QStringLiteral("1001"));
    // Makes sure that the first request has taken the single delay. Sent together, the second
    // might reach the service first and be the one held back.
    WAIT_COMPARE(m_samples->requestsTo(QStringLiteral("/api.php")).size(), 1, kAnswerWaitMs);
    msg->getChannelGameInfo(QStringLiteral("1002"));
    WAIT_COMPARE(order.size(), 2, kAnswerWaitMs);
    // The keys also show that each reply was matched to its own request and not to the one sent
    // last.
    QCOMPARE(order, (QStringList{QStringLiteral("1002"), QStringLiteral("1001")}));
    QVERIFY(m_samples->clearFaults());
}

void ChannelMsgTest::processInstanceUsesTheDeployment() {
    // Comes before the first instance() call of this program, so a configuration read when the
    // instance is created already names this service.
    m_system->setServiceHost(m_samples->host());
    MorvChannelMsg *instance = MorvChannelMsg::instance();
    QCOMPARE(MorvChannelMsg::instance(), instance);
    // Without a parent no other object deletes it, and the test must not delete it either.
    QVERIFY(!instance->parent());
    m_samples->clearLog();
    QSignalSpy spy(instance, &MorvChannelMsg::onGetLudoraInfoDone);
    instance->getLudoraInfo();
    QVERIFY(spy.wait(kAnswerWaitMs));
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("612345678"));
    // No channel file beside the test program: the cookie goes out empty.
    const QJsonObject headers = m_samples->requests().at(0).value(QStringLiteral("headers")).toObject();
    QCOMPARE(headers.value(QStringLiteral("Cookie")).toString(), QStringLiteral("KX_SOURCE="));
}

// Speaks to the service directly, without the client, because the client passes no answer of the
// counter on. It covers the service's side of what requestsOnTheWire sends for "count".
void ChannelMsgTest::downloadCounter() {
    const QString base = QStringLiteral("http://%1/index/ajaxDown?id=").arg(m_samples->host());
    const QJsonObject first = QJsonDocument::fromJson(TestHttp::get(base + QStringLiteral("2")).body).object();
    const QJsonObject second = QJsonDocument::fromJson(TestHttp::get(base + QStringLiteral("2")).body).object();
    QCOMPARE(first.value(QStringLiteral("success")).toBool(), true);
    // Compared with the first reply and not with a fixed number, so downloads counted earlier
    // don't matter.
    QCOMPARE(second.value(QStringLiteral("count")).toInt(), first.value(QStringLiteral("count")).toInt() + 1);
    // No game has id 999. The service still answers with a JSON object, with "success" false.
    const QJsonObject unknown = QJsonDocument::fromJson(TestHttp::get(base + QStringLiteral("999")).body).object();
    QCOMPARE(unknown.value(QStringLiteral("success")).toBool(), false);
}

// Starts a QCoreApplication, which gives the network classes and timers their event loop without
// needing a display. The moc file below is included because the class with Q_OBJECT is defined in
// this source and not in a header.
QTEST_GUILESS_MAIN(ChannelMsgTest)
#include "tst_ChannelMsg.moc"
