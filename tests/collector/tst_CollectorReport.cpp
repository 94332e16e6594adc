/*
 * Checks the pieces that make up a usage report by direct calls with fixed input: the texts for
 * the machine and its session, the settings read from `collect.ini`, the version of a file, and
 * the query that joins such values. Where a test has a `_data` function, its rows hold the input
 * and the exact result wanted, and the function of the same name runs once for each row. No report
 * is sent; the path of the request is compared as text.
 */
#include "CLogFile.h"
#include "CollectorText.h"
#include "HostProfile.h"
#include "MachineInfo.h"
#include "ReportRequester.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(std::string)

namespace {

// -1 as the game id and empty data are the values for none: the rows of `reportPath` show that
// their pairs then drop out of the query.
UsageEvent makeEvent(const char *name, int duration, int gameId = -1, const char *data = "") {
    UsageEvent event;
    event.name = name;
    event.duration = duration;
    event.gameId = gameId;
    event.data = data;
    return event;
}

// These values reappear in encoded form in `kCommon` and `kMachine`, so they change together. The
// user id is not set, which gives the empty `userid=`.
ReportFields sampleFields() {
    ReportFields fields;
    fields.appkey = "100";
    fields.product = "002";
    fields.source = "77";
    fields.ver = "1.0.691";
    fields.mac = "00-1A-2B-3C-4D-5E";
    fields.sessionid = "1700000000-00-1A-2B-3C-4D-5E";
    fields.os = "Windows 7";
    fields.sr = "1920x1080";
    fields.ln = "zh-cn";
    return fields;
}

// The query is compared whole, so the order of the pairs counts. The fixed part is split in two
// because the event's pairs come between the session id and the system.
const QByteArray kCommon = "appkey=100&product=002&source=77&ver=1.0.691&userid=&mac=00-1A-2B-3C-4D-5E"
                           "&sessionid=1700000000-00-1A-2B-3C-4D-5E";
const QByteArray kMachine = "&os=Windows+7&sr=1920x1080&ln=zh-cn";

} // namespace

class CollectorReportTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void encodeQueryValue_data();
    void encodeQueryValue();
    void reportPath_data();
    void reportPath();

    void languageText_data();
    void languageText();
    void machineTexts();
    void hostProfile_data();
    void hostProfile();
    void limitedTextKeepsCharacters();

    void collectIni_data();
    void collectIni();
    void versionText_data();
    void versionText();
    void fileVersionOfThisProgram();

private:
    std::unique_ptr<TestSystemRoot> m_root;
};

void CollectorReportTest::initTestCase() {
    m_root = std::make_unique<TestSystemRoot>();
}

// A space becomes `+`, so a real plus has to go out as `%2B`. The characters that divide a query
// (`&`, `=`, `#`) are escaped, or a value could end its pair early; `/`, `:` and `?` stay.
void CollectorReportTest::encodeQueryValue_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("plain") << QByteArray("abc-1.0_x") << QByteArray("abc-1.0_x");
    QTest::newRow("space") << QByteArray("ab cd") << QByteArray("ab+cd");
    QTest::newRow("white space") << QByteArray("a\tb\nc\rd\ve\ff") << QByteArray("a+b+c+d+e+f");
    QTest::newRow("structure") << QByteArray("a&b=c#d") << QByteArray("a%26b%3Dc%23d");
    QTest::newRow("plus and percent") << QByteArray("1+1%") << QByteArray("1%2B1%25");
    QTest::newRow("control") << QByteArray("a\x01\x7f") << QByteArray("a%01%7F");
    QTest::newRow("left alone") << QByteArray("a/b:c?d") << QByteArray("a/b:c?d");
    // Each UTF-8 byte is escaped on its own: 未 is E6 9C AA, so five characters give fifteen
    // escapes.
    QTest::newRow("chinese") << QByteArray("未知的系统") << QByteArray("%E6%9C%AA%E7%9F%A5%E7%9A%84%E7%B3%BB%E7%BB%9F");
}

void CollectorReportTest::encodeQueryValue() {
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, encoded);
    QCOMPARE(ReportRequester::encodeQueryValue(value.toStdString()), encoded);
}

void CollectorReportTest::reportPath_data() {
    QTest::addColumn<QByteArray>("previous");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("gameId");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("event"); // between the session and the machine pairs
    QTest::addColumn<QByteArray>("tail");  // after the ln pair

    // With no event before it, `preevent=` stays in the query with an empty value, unlike `gameid`
    // and `source2`, which are left out.
    QTest::newRow("first of a session") << QByteArray() << QByteArray("client_start_success") << 1 << -1 << QByteArray()
                                        << QByteArray("&currevent=client_start_success&preevent=&ol=1") << QByteArray();
    QTest::newRow("game and data") << QByteArray("game_open") << QByteArray("game_download_passive") << 60 << 1234
                                   << QByteArray("abc")
                                   << QByteArray("&currevent=game_download_passive&preevent=game_open&ol=60")
                                   << QByteArray("&gameid=1234&source2=abc");
    QTest::newRow("data alone") << QByteArray("a") << QByteArray("b") << 0 << -1 << QByteArray("ab cd")
                                << QByteArray("&currevent=b&preevent=a&ol=0") << QByteArray("&source2=ab+cd");
    QTest::newRow("negative ol") << QByteArray("a") << QByteArray("b") << -3 << 5 << QByteArray()
                                 << QByteArray("&currevent=b&preevent=a&ol=-3") << QByteArray("&gameid=5");
    // Without escaping, the previous name `x&ol=9` would add a second `ol` pair ahead of the real
    // one.
    QTest::newRow("key in a value") << QByteArray("x&ol=9") << QByteArray("y") << 2 << -1 << QByteArray("k=v&w")
                                    << QByteArray("&currevent=y&preevent=x%26ol%3D9&ol=2")
                                    << QByteArray("&source2=k%3Dv%26w");
}

void CollectorReportTest::reportPath() {
    QFETCH(QByteArray, previous);
    QFETCH(QByteArray, name);
    QFETCH(int, duration);
    QFETCH(int, gameId);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, event);
    QFETCH(QByteArray, tail);

    const UsageEvent before = makeEvent(previous.constData(), 0);
    const UsageEvent current = makeEvent(name.constData(), duration, gameId, data.constData());
    // An empty previous name stands for the first event of a session and becomes a null pointer;
    // otherwise `before` is passed by address and lives through the call.
    const QByteArray path =
        ReportRequester::reportPath(previous.isEmpty() ? nullptr : &before, current, sampleFields());
    QCOMPARE(path, "/pv?" + kCommon + event + kMachine + tail);
}

// Two ids may share a text (1028 and 3076), and an id without a text of its own comes out as its
// decimal number, as 1041 does.
void CollectorReportTest::languageText_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("simplified") << 2052 << QByteArray("zh-cn");
    QTest::newRow("taiwan") << 1028 << QByteArray("tw-cn");
    QTest::newRow("hong kong") << 3076 << QByteArray("tw-cn");
    QTest::newRow("english") << 1033 << QByteArray("English");
    QTest::newRow("japanese") << 1041 << QByteArray("1041");
}

void CollectorReportTest::languageText() {
    QFETCH(int, id);
    QFETCH(QByteArray, text);
    // The `::` reaches the function under test; without it the name would mean this member, which
    // takes no arguments.
    QCOMPARE(QByteArray::fromStdString(::languageText(quint16(id))), text);
}

void CollectorReportTest::machineTexts() {
    // Six bytes give six pairs of capital hex digits with hyphens between them; no bytes give no
    // text and no hyphens.
    QCOMPARE(macText(QByteArray::fromHex("001a2b3c4d5e")), std::string("00-1A-2B-3C-4D-5E"));
    QCOMPARE(macText(QByteArray()), std::string());
    // No adapter: the session id ends with the hyphen.
    QCOMPARE(sessionIdText(1700000000, ""), std::string("1700000000-"));
    // The start time goes out as a signed 32-bit number.
    QCOMPARE(sessionIdText(qint64(1) << 31, "AA"), std::string("-2147483648-AA"));
    QCOMPARE(osText(QString()), std::string("未知的系统"));
    // The name is 47 characters long and is cut to 31.
    QCOMPARE(osText(QStringLiteral("Debian GNU/Linux 12 (bookworm) with a long tail")).size(), size_t(31));
}

// The same event name can be special for one host and not for another: `install_fail` is for
// Setrova and isn't for Uninstall. The enum travels as an int, which a test column can hold
// without registering a type.
void CollectorReportTest::hostProfile_data() {
    QTest::addColumn<int>("host");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("special");
    const int kx = int(CollectorHost::KX), setrova = int(CollectorHost::Setrova),
              uninstall = int(CollectorHost::Uninstall);
    QTest::newRow("kx start") << kx << QByteArray("client_start_success") << true;
    QTest::newRow("kx exit") << kx << QByteArray("client_exit") << true;
    QTest::newRow("kx fail") << kx << QByteArray("client_start_fail") << true;
    QTest::newRow("kx game") << kx << QByteArray("game_open") << false;
    QTest::newRow("kx foreign") << kx << QByteArray("install_start") << false;
    QTest::newRow("setrova start") << setrova << QByteArray("install_start") << true;
    QTest::newRow("setrova success") << setrova << QByteArray("install_success") << true;
    QTest::newRow("setrova fail") << setrova << QByteArray("install_fail") << true;
    QTest::newRow("setrova foreign") << setrova << QByteArray("client_exit") << false;
    QTest::newRow("uninstall start") << uninstall << QByteArray("uninstall_start") << true;
    QTest::newRow("uninstall success") << uninstall << QByteArray("uninstall_success") << true;
    QTest::newRow("uninstall fail") << uninstall << QByteArray("uninstall_fail") << true;
    QTest::newRow("uninstall foreign") << uninstall << QByteArray("install_fail") << false;
}

void CollectorReportTest::hostProfile() {
    QFETCH(int, host);
    QFETCH(QByteArray, name);
    QFETCH(bool, special);
    const HostProfile profile(static_cast<CollectorHost>(host));
    QCOMPARE(profile.isSpecial(name.toStdString()), special);
    QCOMPARE(profile.workerRequest(), host == int(CollectorHost::KX) ? 1 : 0);
}

// The limit is an upper bound in bytes, so the result can be shorter; a null pointer counts as
// empty text.
void CollectorReportTest::limitedTextKeepsCharacters() {
    QCOMPARE(limitedText("abcdef", 4), std::string("abcd"));
    QCOMPARE(limitedText(nullptr, 4), std::string());
    // "渠道" is six bytes: a cut at 4 keeps the first character only.
    QCOMPARE(limitedText("渠道", 4), std::string("渠"));
}

// Each key falls back by itself to 100, 002 or empty text, so a file that sets only some keeps the
// defaults for the rest.
void CollectorReportTest::collectIni_data() {
    QTest::addColumn<QByteArray>("ini"); // null: no file
    QTest::addColumn<QByteArray>("appkey");
    QTest::addColumn<QByteArray>("productid");
    QTest::addColumn<QByteArray>("sourcedata");

    QTest::newRow("no file") << QByteArray() << QByteArray("100") << QByteArray("002") << QByteArray();
    QTest::newRow("other section") << QByteArray("[Other]\nAppkey=555\n") << QByteArray("100") << QByteArray("002")
                                   << QByteArray();
    QTest::newRow("N/A") << QByteArray("[CollectConfig]\nSourceData=N/A\n") << QByteArray("100") << QByteArray("002")
                         << QByteArray();
    QTest::newRow("all keys") << QByteArray(
                                     "; ours\r\n[CollectConfig]\r\nAppkey=321\r\nProductId=007\r\nSourceData=88\r\n")
                              << QByteArray("321") << QByteArray("007") << QByteArray("88");
    // Section and key names match in any case, and the spaces around `=` and the quotes are
    // dropped, while the space inside `渠道 1` stays.
    QTest::newRow("any case, quotes") << QByteArray("[collectconfig]\nappkey = \"654\"\nSOURCEDATA=渠道 1\n")
                                      << QByteArray("654") << QByteArray("002") << QByteArray("渠道 1");
    // Twenty digits are cut to the first fifteen.
    QTest::newRow("too long") << QByteArray("[CollectConfig]\nAppkey=12345678901234567890\n")
                              << QByteArray("123456789012345") << QByteArray("002") << QByteArray();
}

void CollectorReportTest::collectIni() {
    QFETCH(QByteArray, ini);
    QFETCH(QByteArray, appkey);
    QFETCH(QByteArray, productid);
    QFETCH(QByteArray, sourcedata);

    QTemporaryDir folder;
    // Null and empty differ here: only the null array of the first row leaves the file out. The
    // file closes at the end of the block, which writes its text out before it is read.
    if (!ini.isNull()) {
        QFile file(folder.filePath(QStringLiteral("collect.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }
    CLogFile logFile;
    logFile.setInstallPath(folder.path().toStdString());
    CollectorConfig config;
    // The result is 1 in every row, without a file too, so it can't tell whether settings were
    // found.
    QCOMPARE(logFile.readCollectConfig(config), 1);
    QCOMPARE(QByteArray::fromStdString(config.appkey), appkey);
    QCOMPARE(QByteArray::fromStdString(config.productid), productid);
    QCOMPARE(QByteArray::fromStdString(config.sourcedata), sourcedata);
    QCOMPARE(config.lastLoginUser, std::string());
}

// The text is at most one character shorter than the size, as in a C buffer with its ending null:
// size 4 leaves `1.0` of `1.0.691`. Round brackets become braces.
void CollectorReportTest::versionText_data() {
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("plain") << QByteArray("1.0.691") << 32 << QByteArray("1.0.691");
    QTest::newRow("parenthesised") << QByteArray("1.0.691 (beta)") << 32 << QByteArray("1.0.691 {beta}");
    QTest::newRow("cut") << QByteArray("1.0.691") << 4 << QByteArray("1.0");
}

void CollectorReportTest::versionText() {
    QFETCH(QByteArray, version);
    QFETCH(int, size);
    QFETCH(QByteArray, text);
    QCOMPARE(QByteArray::fromStdString(::versionText(version, size_t(size))), text);
}

void CollectorReportTest::fileVersionOfThisProgram() {
    std::string version;
    QVERIFY(getFileVersion(hostProgramPath(), version, 32));
    QCOMPARE(version, std::string("1.0.691"));

    QTemporaryDir folder;
    const QString plain = folder.filePath(QStringLiteral("plain.exe"));
    QFile file(plain);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("no version here");
    file.close();
    // A text from before shows that a failed read leaves the caller's string alone.
    version = "kept";
    QVERIFY(!getFileVersion(plain, version, 32));
    QCOMPARE(version, std::string("kept"));
}

QTEST_GUILESS_MAIN(CollectorReportTest)
#include "tst_CollectorReport.moc"
