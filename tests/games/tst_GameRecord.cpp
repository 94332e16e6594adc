// Game records, the game list file apkdb.xml and the package MD5 worker.
#include "ApkDbFile.h"
#include "MorvApkInfo.h"
#include "MorvStoreLink.h"
#include "MorvVarifyMD5.h"
#include "TestWait.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

using Games = QList<MorvApkInfo *>;

// Owns the records in the list and deletes them when the test function ends, also when a failed
// QVERIFY or QCOMPARE returns early. Don't copy it: both copies would delete the same records.
struct OwnedGames {
    Games list;
    ~OwnedGames() { qDeleteAll(list); }
};

// Gives each field a value other than its default, so a field that saving or loading drops shows
// up as a difference. The caller owns the record; the tests hand it to an OwnedGames or a
// unique_ptr.
MorvApkInfo *fullRecord() {
    auto *g = new MorvApkInfo;
    g->serverid = 17;
    g->icon = QStringLiteral("http://host/icons/a.png?size=144&fmt=png");
    g->serverSource = QStringLiteral("http://host/apks/com.kestrix.a-3.apk");
    g->localSource = QStringLiteral("/tmp/下载/com.kestrix.a.apk");
    // Holds what XML must escape: quotes, angle brackets, an ampersand, and a tab and line feed,
    // which a reader turns into spaces unless they are written as references. The non-ASCII
    // letters test the encoding as well.
    g->name = QStringLiteral("星际 \"舰队\" <Ⅱ> & 'more'\tend\nline");
    g->packagename = QStringLiteral("com.kestrix.a");
    g->activity = QStringLiteral("com.kestrix.a.MainActivity");
    g->channelKey = QStringLiteral("1001");
    g->versioncode = 3;
    g->version = QStringLiteral("1.2.0");
    g->md5 = QStringLiteral("56E0917D1F5243F6CEF28B23CBFABF3B");
    g->guide = true;
    // The 999 ms are there to be lost: the file stores whole seconds, and listFileRoundTrip
    // expects 13:05:07 back.
    g->installtime = QTime(13, 5, 7, 999);
    g->dlidapk = 41;
    g->dlidicon = 42;
    g->state = ApkState::DownloadPaused;
    // Above 2147483647, so a size that passes through a signed 32-bit number on its way to the
    // file or back would come out wrong.
    g->size = 4000000000u;
    // Set to 2 so that the 0 after loading proves the count is not stored.
    g->installRetryCount = 2;
    return g;
}

// Returns an empty array when the file can't be opened, so a missing file and an empty one look
// alike here. Comparing the result with content that isn't empty also proves that the file exists.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole file but does not create its folder, which is why tests writing to dbPath()
// call mkpath first. A failed check returns from this helper only: the test is marked as failed,
// yet its next lines still run.
void writeAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// Builds one record line with the four-space indent that save() writes. Both arguments go in as
// they are, without escaping, so callers can pass invalid names and raw attributes: apk("com.a",
// "state=\"5\"") gives <apk packagename="com.a" state="5"/> and a line feed.
QByteArray apk(const char *package, const char *extra = "") {
    return QByteArray("    <apk packagename=\"") + package + "\" " + extra + "/>\n";
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and pairs each function with
// the one named like it plus _data, which supplies its rows. A new test has to be declared here as
// a slot, or it is not run.
class GameRecordTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this by its name before each test function and again before each data row.
    // Every row therefore starts with an empty folder, and a .bad copy left by one row can't
    // satisfy or spoil the next.
    void init();

    void recordStartsEmpty();
    void packageNameRule_data();
    void packageNameRule();
    void decimalOrZero_data();
    void decimalOrZero();
    void emitMembersSendTheRecord();

    void listFileRoundTrip();
    void listFileIsTheSameInAnyDefaultLocale();
    void listFileFormat();
    void listFileSkipsInvalidRecords();
    void listFileAttributeReading_data();
    void listFileAttributeReading();
    void listFileKeepsDuplicatesInOrder();
    void listFileDamagedIsKeptAside();
    void listFileSecondDamageKeepsEveryCopy();
    void listFileXmlForms_data();
    void listFileXmlForms();
    void listFileMalformed_data();
    void listFileMalformed();
    void listFileShapes_data();
    void listFileShapes();
    void listFileDamagedRecordCostsNoOther_data();
    void listFileDamagedRecordCostsNoOther();
    void listFileHoldsEveryValueThatFits_data();
    void listFileHoldsEveryValueThatFits();
    void storeLinkWithValueTheListCannotHold();
    void listFileMissingOrEmpty();
    void listFileIsReadAStepAtATime();
    void listFileDropsCharactersXmlCannotHold();
    void listFileSaveFailureIsReported();

    void md5OfFiles_data();
    void md5OfFiles();
    void md5ResultsFindTheirHandles();
    void md5HandleOfDeletedRecordReadsNull();

private:
    // Held by pointer so that init() can put a new folder in its place; destroying the old
    // QTemporaryDir removes that folder with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The xml folder does not exist after init(). ApkDbFile::save() creates it, while writeAll()
    // does not.
    QString dbPath() const { return m_dir->filePath(QStringLiteral("xml/apkdb.xml")); }
};

void GameRecordTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The environment belongs to the whole process, so the variable is set again for each new
    // folder; otherwise it would still name the folder just removed. encodeName turns the path
    // into the bytes the file system uses.
    qputenv("KX_SYSTEM_ROOT", QFile::encodeName(m_dir->path()));
}

// Pins the defaults that other tests rely on: a record of which only the package name is set must
// differ from these values in nothing else.
void GameRecordTest::recordStartsEmpty() {
    const MorvApkInfo g;
    QCOMPARE(g.serverid, 0);
    QVERIFY(g.icon.isEmpty() && g.serverSource.isEmpty() && g.localSource.isEmpty() && g.name.isEmpty());
    QVERIFY(g.packagename.isEmpty() && g.activity.isEmpty() && g.channelKey.isEmpty() && g.version.isEmpty());
    QVERIFY(g.md5.isEmpty());
    QCOMPARE(g.versioncode, 0);
    QCOMPARE(g.guide, false);
    QVERIFY(g.installtime.isNull());
    QCOMPARE(g.dlidapk, 0);
    QCOMPARE(g.dlidicon, 0);
    // A new record counts as installed until someone sets another state.
    QCOMPARE(g.state, qint32(ApkState::Installed));
    QCOMPARE(g.size, 0u);
    QCOMPARE(g.installRetryCount, 0);
    QVERIFY(!g.parent());
    // The pointer type has to be known to Qt's type system by this name, or signals carrying it
    // could not be queued to another thread or recorded by QSignalSpy.
    QVERIFY(QMetaType::type("MorvApkInfo*") != QMetaType::UnknownType);
}

// The rule the rows describe: one or more segments joined by single dots, each made of ASCII
// letters, digits and underscores, with a limit on the total length. A segment may start with a
// digit or an underscore, and one segment alone is enough.
void GameRecordTest::packageNameRule_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("three segments") << "com.kestrix.sample" << true;
    QTest::newRow("one segment") << "game" << true;
    QTest::newRow("digits and underscores") << "_9.A_b.0" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("lone dot") << "." << false;
    QTest::newRow("leading dot") << ".com.a" << false;
    QTest::newRow("trailing dot") << "com.a." << false;
    QTest::newRow("two dots") << "com..a" << false;
    QTest::newRow("slash") << "com/a" << false;
    QTest::newRow("backslash") << "com\\a" << false;
    // A name that would work as a relative path must be refused, both for its slash and for its
    // empty segments.
    QTest::newRow("parent folder") << "../a" << false;
    QTest::newRow("blank") << "com.a b" << false;
    QTest::newRow("dash") << "com.a-b" << false;
    QTest::newRow("non-ASCII letter") << "com.游戏" << false;
    // In a regular expression $ also matches just before a final line feed, so a check anchored
    // that way would let this name through. The whole string has to match.
    QTest::newRow("line feed") << "com.a\n" << false;
    // The prefix "com." takes 4 characters, so kMaxPackageNameLength - 4 letters give a name of
    // exactly the limit; the next row, with one letter more, is the first length refused.
    QTest::newRow("longest") << "com." + QString(MorvApkInfo::kMaxPackageNameLength - 4, 'a') << true;
    QTest::newRow("one longer") << "com." + QString(MorvApkInfo::kMaxPackageNameLength - 3, 'a') << false;
    QTest::newRow("over 4 KiB") << "com." + QString(5000, 'a') << false;
}

void GameRecordTest::packageNameRule() {
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(MorvApkInfo::isValidPackageName(name), valid);
}

// The whole text must be a decimal number that fits an int, otherwise the result is 0. No leading
// part is used: "12a" gives 0, not 12. A 0 therefore doesn't tell whether the text was "0" or
// unreadable.
void GameRecordTest::decimalOrZero_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("number") << "12" << 12;
    QTest::newRow("negative") << "-3" << -3;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("trailing letters") << "12a" << 0;
    // The base is fixed at ten. With the base taken from the prefix this would read as 26.
    QTest::newRow("hexadecimal") << "0x1A" << 0;
    QTest::newRow("fraction") << "1.5" << 0;
    // This is 2 to the power of 32, one more than even an unsigned 32-bit number can hold.
    QTest::newRow("beyond 32 bits") << "4294967296" << 0;
}

void GameRecordTest::decimalOrZero() {
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(MorvApkInfo::decimalOrZero(text), value);
}

// Walks the class's own meta-methods and this table side by side, by index. The table must stay in
// the order in which MorvApkInfo declares its signals; a signal added, removed or moved there
// needs the same change here.
void GameRecordTest::emitMembersSendTheRecord() {
    MorvApkInfo g;
    const QVector<QPair<QByteArray, std::function<void()>>> members = {
        {"UpdateDownloadProgress", [&] { g.emitUpdateDownloadProgress(50, 100); }},
        {"DownloadFinished", [&] { g.emitDownloadFinished(); }},
        {"VmLaunched", [&] { g.emitVmLaunched(); }},
        {"VmShutdown", [&] { g.emitVmShutdown(); }},
        {"VmInstallFinished", [&] { g.emitVmInstallFinished(); }},
        {"VmInstalling", [&] { g.emitVmInstalling(); }},
        {"ApkLaunch", [&] { g.emitApkLaunch(); }},
        {"ApkLaunchFinished", [&] { g.emitApkLaunchFinished(); }},
        {"ApkInstallFinished", [&] { g.emitApkInstallFinished(); }},
        {"ApkUninstallFinished", [&] { g.emitApkUninstallFinished(); }},
        {"ApkDownloadFail", [&] { g.emitApkDownloadFail(); }},
        {"ApkInstallFail", [&] { g.emitApkInstallFail(); }},
        {"ApkNeedUpdate", [&] { g.emitApkNeedUpdate(); }},
        {"IconDownloadFinished", [&] { g.emitIconDownloadFinished(); }},
    };
    // The fourteen signals in their order, and nothing else.
    const QMetaObject *mo = g.metaObject();
    // methodCount() includes what QObject brings along, and methodOffset() is where the class's
    // own methods begin. Slots and invokable methods count too, so adding one to MorvApkInfo fails
    // this check.
    QCOMPARE(mo->methodCount() - mo->methodOffset(), members.size());
    for (int i = 0; i < members.size(); ++i) {
        const QMetaMethod signal = mo->method(mo->methodOffset() + i);
        QCOMPARE(signal.methodType(), QMetaMethod::Signal);
        QCOMPARE(signal.name(), members.at(i).first);
        // value(0) gives an empty array for a signal without parameters, so such a signal fails
        // the comparison instead of reading past the end of the list.
        QCOMPARE(signal.parameterTypes().value(0), QByteArray("MorvApkInfo*"));

        // Builds at run time what the SIGNAL() macro builds from source text: the code digit
        // followed by the signature, such as "2DownloadFinished(MorvApkInfo*)" with a QSIGNAL_CODE
        // of 2.
        QSignalSpy spy(&g, QByteArray(QByteArray::number(QSIGNAL_CODE) + signal.methodSignature()).constData());
        QVERIFY(spy.isValid());
        members.at(i).second();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<MorvApkInfo *>(), &g);
        // Only the progress signal, first in the table, is checked for further arguments: 50 and
        // 100 must follow the record, in that order and as unsigned numbers.
        if (i == 0)
            QCOMPARE(spy.at(0).mid(1), (QList<QVariant>{50u, 100u}));
    }
    // Emitting only reports. Whoever calls an emit member has to set the state as well, because
    // none of the fourteen calls has changed it.
    QCOMPARE(g.state, qint32(ApkState::Installed));
}

// The programs' default locale is Chinese for what they show; what they write stays the same.
void GameRecordTest::listFileIsTheSameInAnyDefaultLocale() {
    OwnedGames saved;
    saved.list << fullRecord();
    // An afternoon hour, so that a 12-hour or otherwise localized time format would give different
    // bytes than 15:30:05.
    saved.list.at(0)->installtime = QTime(15, 30, 5);
    // A default-constructed QLocale is a copy of the current default, kept here to restore it.
    const QLocale before;
    QVERIFY(ApkDbFile::save(dbPath(), saved.list));
    QFile plain(dbPath());
    QVERIFY(plain.open(QIODevice::ReadOnly));
    const QByteArray expected = plain.readAll();
    // Closed so that the second open() succeeds and reads what the second save left at this path,
    // not the content already read.
    plain.close();
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // The result is kept in a variable and checked only after the locale is restored. A QVERIFY
    // around the call would return on failure and leave the Chinese locale set for the tests that
    // follow.
    const bool written = ApkDbFile::save(dbPath(), saved.list);
    QLocale::setDefault(before);
    QVERIFY(written);
    QVERIFY(plain.open(QIODevice::ReadOnly));
    QCOMPARE(plain.readAll(), expected);
}

// Saves a full record and one with only a package name, loads both and compares them field by
// field. A new stored field belongs in fullRecord() and in the comparisons here, or its loss would
// go unnoticed.
void GameRecordTest::listFileRoundTrip() {
    OwnedGames saved;
    saved.list << fullRecord();
    auto *second = new MorvApkInfo;
    second->packagename = QStringLiteral("org.other_game");
    saved.list << second;
    QString error;
    // The xml folder does not exist yet, so this also shows that save() creates it.
    QVERIFY2(ApkDbFile::save(dbPath(), saved.list, &error), qPrintable(error));

    OwnedGames loaded;
    QCOMPARE(ApkDbFile::load(dbPath(), &loaded.list, &error), ApkDbFile::LoadResult::Loaded);
    QCOMPARE(loaded.list.size(), 2);
    const MorvApkInfo *a = saved.list.at(0);
    const MorvApkInfo *b = loaded.list.at(0);
    QCOMPARE(b->serverid, a->serverid);
    QCOMPARE(b->icon, a->icon);
    QCOMPARE(b->serverSource, a->serverSource);
    QCOMPARE(b->localSource, a->localSource);
    QCOMPARE(b->name, a->name);
    QCOMPARE(b->packagename, a->packagename);
    QCOMPARE(b->activity, a->activity);
    QCOMPARE(b->channelKey, a->channelKey);
    QCOMPARE(b->versioncode, a->versioncode);
    QCOMPARE(b->version, a->version);
    QCOMPARE(b->md5, a->md5);
    QCOMPARE(b->guide, a->guide);
    QCOMPARE(b->installtime, QTime(13, 5, 7)); // seconds, no milliseconds
    QCOMPARE(b->dlidapk, a->dlidapk);
    QCOMPARE(b->dlidicon, a->dlidicon);
    QCOMPARE(b->state, a->state);
    QCOMPARE(b->size, a->size);
    QCOMPARE(b->installRetryCount, 0); // not stored
    QCOMPARE(loaded.list.at(1)->packagename, second->packagename);
    // A time that was never set must come back null, not as 00:00:00, which is a valid time of
    // day.
    QVERIFY(loaded.list.at(1)->installtime.isNull());

    // Nothing but the file itself is left in the folder.
    QCOMPARE(QDir(m_dir->filePath(QStringLiteral("xml"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("apkdb.xml")});
}

// The round trip would still pass if writer and reader changed together. This test pins the bytes
// themselves, so that lists already on disk stay readable: attribute names, the time format, guide
// as 1, and the state as its number, 9 for DownloadPaused.
void GameRecordTest::listFileFormat() {
    OwnedGames saved;
    saved.list << fullRecord();
    QVERIFY(ApkDbFile::save(dbPath(), saved.list));
    const QByteArray text = readAll(dbPath());
    QVERIFY2(text.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n    <apk "), text.constData());
    QVERIFY(text.contains("installtime=\"13:05:07\""));
    QVERIFY(text.contains("guide=\"1\""));
    QVERIFY(text.contains("size=\"4000000000\""));
    QVERIFY(text.contains("state=\"9\""));
    // Letters outside ASCII stand in the file as plain UTF-8, not as numeric references.
    QVERIFY(text.contains(QStringLiteral("星际").toUtf8()));
    QVERIFY(!text.contains("installRetryCount"));
    QVERIFY(text.trimmed().endsWith("</root>"));

    // A file without the declaration reads the same.
    writeAll(dbPath(), text.mid(text.indexOf("<root>")));
    // The content now starts at <root>. XML without a declaration is UTF-8 by default, so the
    // Chinese name must read the same.
    OwnedGames loaded;
    QCOMPARE(ApkDbFile::load(dbPath(), &loaded.list), ApkDbFile::LoadResult::Loaded);
    QCOMPARE(loaded.list.size(), 1);
    QCOMPARE(loaded.list.at(0)->name, saved.list.at(0)->name);
}

// Between the two good records stand six elements that must be passed over: three with an invalid
// package name, one without any, one with another tag, and a group whose record is not a direct
// child of the document element. The XML is well formed, so the result is Loaded, not Damaged.
void GameRecordTest::listFileSkipsInvalidRecords() {
    QDir().mkpath(m_dir->filePath(QStringLiteral("xml")));
    writeAll(dbPath(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n" + apk("com.good.one", "serverid=\"3\"") +
                           apk("../../etc") + apk("com..double") + apk("") + "    <apk serverid=\"5\"/>\n" +
                           "    <game packagename=\"com.other.tag\"/>\n" + "    <group>\n    " +
                           apk("com.nested.deeper") + "    </group>\n" + apk("com.good.two") + "</root>\n");
    OwnedGames loaded;
    QCOMPARE(ApkDbFile::load(dbPath(), &loaded.list), ApkDbFile::LoadResult::Loaded);
    QCOMPARE(loaded.list.size(), 2);
    QCOMPARE(loaded.list.at(0)->packagename, QStringLiteral("com.good.one"));
    QCOMPARE(loaded.list.at(0)->serverid, 3);
    QCOMPARE(loaded.list.at(1)->packagename, QStringLiteral("com.good.two"));

    // The next save holds only the valid records.
    QVERIFY(ApkDbFile::save(dbPath(), loaded.list));
    const QByteArray text = readAll(dbPath());
    QCOMPARE(text.count("<apk "), 2);
    QVERIFY(!text.contains("etc") && !text.contains("com.other.tag") && !text.contains("nested"));
}

// A missing or unreadable attribute costs only its own value, which falls back to 0, false or a
// null time; the record itself stays. The columns hold the values expected after loading.
void GameRecordTest::listFileAttributeReading_data() {
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<int>("serverid");
    QTest::addColumn<int>("versioncode");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("guide");
    QTest::addColumn<QTime>("installtime");
    QTest::addColumn<uint>("size");
    QTest::addColumn<int>("dlidapk");

    QTest::newRow("missing attributes") << QByteArray() << 0 << 0 << 0 << false << QTime() << 0u << 0;
    // Each value fails in its own way: letters around digits, an empty text, a word for the flag,
    // a negative number for the unsigned size, and an hour past 23.
    QTest::newRow("not numbers") << QByteArray(
                                        "serverid=\"x1\" versioncode=\"2b\" state=\"\" guide=\"yes\" size=\"-4\" "
                                        "dlidapk=\"abc\" installtime=\"25:00:00\"")
                                 << 0 << 0 << 0 << false << QTime() << 0u << 0;
    // The numbers differ from one another, so attributes mixed up with each other would show. The
    // flag reads true for 2 as well as for the 1 that save() writes.
    QTest::newRow("numbers") << QByteArray("serverid=\"-2\" versioncode=\"30\" state=\"11\" guide=\"2\" size=\"12\" "
                                           "dlidapk=\"7\" installtime=\"08:09:10\"")
                             << -2 << 30 << 11 << true << QTime(8, 9, 10) << 12u << 7;
    // The loader does not limit the state to known values, so code that uses a loaded state must
    // cope with numbers it doesn't know.
    QTest::newRow("state out of range kept")
        << QByteArray("state=\"42\"") << 0 << 0 << 42 << false << QTime() << 0u << 0;
    // A stored 5 does not come back as 5: it is loaded as ApkState::Uninstalling, so
    // isUninstalling() is true for such a record straight after loading.
    QTest::newRow("queued uninstall reads as uninstalling")
        << QByteArray("state=\"5\"") << 0 << 0 << int(ApkState::Uninstalling) << false << QTime() << 0u << 0;
}

void GameRecordTest::listFileAttributeReading() {
    QFETCH(QByteArray, attributes);
    QDir().mkpath(m_dir->filePath(QStringLiteral("xml")));
    writeAll(dbPath(), "<root>\n" + apk("com.a", attributes.constData()) + "</root>\n");
    OwnedGames loaded;
    QCOMPARE(ApkDbFile::load(dbPath(), &loaded.list), ApkDbFile::LoadResult::Loaded);
    QCOMPARE(loaded.list.size(), 1);
    const MorvApkInfo *g = loaded.list.at(0);
    QTEST(g->serverid, "serverid");
    QTEST(g->versioncode, "versioncode");
    QTEST(g->state, "state");
    QTEST(g->guide, "guide");
    QTEST(g->installtime, "installtime");
    // The cast gives the value the same type as the uint column, which QTEST needs for its
    // comparison.
    QTEST(uint(g->size), "size");
    QTEST(g->dlidapk, "dlidapk");
    QVERIFY(g->name.isEmpty() && g->md5.isEmpty() && g->localSource.isEmpty() && g->icon.isEmpty());
    // Checked for every row: isUninstalling() depends on the state alone.
    QCOMPARE(g->isUninstalling(), g->state == ApkState::Uninstalling);
}

// The loader neither merges nor drops records that share a package name. Both arrive in file
// order, each with its own values, so code that looks up a game by package name has to expect more
// than one match.
void GameRecordTest::listFileKeepsDuplicatesInOrder() {
    QDir().mkpath(m_dir->filePath(QStringLiteral("xml")));
    writeAll(dbPath(), "<root>\n" + apk("com.same", "state=\"7\" serverid=\"1\"") + apk("com.same", "serverid=\"2\"") +
                           "</root>\n");
    OwnedGames loaded;
    QCOMPARE(ApkDbFile::load(dbPath(), &loaded.list), ApkDbFile::LoadResult::Loaded);
    QCOMPARE(loaded.list.size(), 2);
    QCOMPARE(loaded.list.at(0)->serverid, 1);
    QVERIFY(loaded.list.at(0)->isUninstalling());
    QCOMPARE(loaded.list.at(1)->serverid, 2);
    QVERIFY(!loaded.list.at(1)->isUninstalling());
}

void GameRecordTest::listFileDamagedIsKeptAside() {
    QDir().mkpath(m_dir->filePath(QStringLiteral("xml")));
    // The file breaks off inside the third record's name, as after an interrupted write, with
    // neither the value, the tag nor the root closed.
    const QByteArray damaged = "<?xml version=\"1.0\"?>\n<root>\n" + apk("com.first") + apk("com.second") +
                               "    <apk packagename=\"com.third\" name=\"cut";
    writeAll(dbPath(), damaged);
    OwnedGames loaded;
    QString error;
    // Damaged does not mean an empty list: the records that could be read are in it, and the
    // caller can go on with them.
    QCOMPARE(ApkDbFile::load(dbPath(), &loaded.list, &error), ApkDbFile::LoadResult::Damaged);
    QVERIFY(!error.isEmpty());
    QCOMPARE(loaded.list.size(), 2); // the records before the fault
    // The copy holds the damaged file byte for byte, with the unreadable part, which the next save
    // would otherwise destroy.
    QCOMPARE(readAll(dbPath() + QStringLiteral(".bad")), damaged);

    // Saving the shorter list replaces apkdb.xml, never the copy that holds the third game.
    QVERIFY(ApkDbFile::save(dbPath(), loaded.list));
    OwnedGames again;
    QCOMPARE(ApkDbFile::load(dbPath(), &again.list), ApkDbFile::LoadResult::Loaded);
    QCOMPARE(again.list.size(), 2);
    QCOMPARE(readAll(dbPath() + QStringLiteral(".bad")), damaged);
}

// Damage with new content gets a new copy under the next free name, .bad and then .bad.2, and no
// earlier copy is overwritten. Content that is already kept makes no further copy.
void GameRecordTest::listFileSecondDamageKeepsEveryCopy() {
    QDir().mkpath(m_dir->filePath(QStringLiteral("xml")));
    const QByteArray first = "<root>\n" + apk("com.first") + apk("com.second") + "    <apk packagename=";
    const QByteArray second = "<root>\n" + apk("com.other") + "    <apk";
    // Writes the content and loads it once; the records are thrown away, as only the copies beside
    // the file matter here. The QCOMPARE returns from the lambda, not from the test.
    const auto damage = [this](const QByteArray &content) {
        writeAll(dbPath(), content);
        OwnedGames loaded;
        QCOMPARE(ApkDbFile::load(dbPath(), &loaded.list), ApkDbFile::LoadResult::Damaged);
    };
    damage(first);
    damage(second);
    QCOMPARE(readAll(dbPath() + QStringLiteral(".bad")), first);
    QCOMPARE(readAll(dbPath() + QStringLiteral(".bad.2")), second);
    // A damaged file read again (no save came between) is kept once.
    damage(second);
    // The first content again, after the second was kept: it has to be compared with all the
    // copies, not just with the newest one.
    damage(first);
    const QStringList kept = QDir(m_dir->filePath(QStringLiteral("xml"))).entryList({QStringLiteral("apkdb.xml.bad*")});
    QCOMPARE(kept, (QStringList{QStringLiteral("apkdb.xml.bad"), QStringLiteral("apkdb.xml.bad.2")}));
}

// Each row is well-formed XML in a form that save() does not write but another tool or an editor
// might. Every one must load without an error and yield exactly the record com.a.
void GameRecordTest::listFileXmlForms_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name"); // of the one record read, com.a
    const QByteArray a = apk("com.a", "name=\"x\"");
    // XML allows blanks and line feeds around the equals sign and before the closing bracket of a
    // tag, also of an end tag, and single quotes around values.
    QTest::newRow("single quotes and blanks")
        << QByteArray("<root >\n  <apk  packagename = 'com.a'\tname\n=\"x\" ></apk >\n</root\n>") << "x";
    // The five predefined entities, then a hexadecimal and a decimal reference, then a character
    // beyond U+FFFF, which takes two QChars in the name.
    QTest::newRow("entities") << QByteArray("<root><apk packagename=\"com.a\" "
                                            "name=\"&lt;&gt;&amp;&quot;&apos;&#x4E2D;&#25991;&#x1F3AE;\"/></root>")
                              << QString::fromUtf8("<>&\"'中文\xF0\x9F\x8E\xAE");
    // XML turns a literal tab or line break inside a value into a space, and the pair \r\n into a
    // single one. The value "a\tb\nc\r\nd\re" thus reads "a b c d e", which is why a writer that
    // wants to keep these characters has to use references.
    QTest::newRow("literal blanks become spaces")
        << QByteArray("<root><apk packagename=\"com.a\" name=\"a\tb\nc\r\nd\re\"/></root>") << "a b c d e";
    QTest::newRow("referenced blanks stay")
        << QByteArray("<root><apk packagename=\"com.a\" name=\"a&#9;b&#10;c&#13;\"/></root>") << "a\tb\nc\r";
    // What looks like a record inside a CDATA section, a comment or a processing instruction is
    // not one. If com.hidden were read, the list would hold more than one game.
    QTest::newRow("comments, instructions, sections and text")
        << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- list -->\n<?app x?>\n<root>text &amp; "
                      "more<![CDATA[<apk packagename=\"com.hidden\"/>]]><!-- <apk packagename=\"com.hidden\"/> -->"
                      "<?apk packagename=\"com.hidden\"?>") +
               a + "</root>\n<!-- end --><?end?>\n"
        << "x";
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF<root>" + a + "</root>"
                                     << "x";
    // The "] >" inside the comment must not be taken for the end of the document type; that comes
    // only with the bracket after the comment.
    QTest::newRow("document type") << "<!DOCTYPE root [ <!ELEMENT root ANY> <!-- ] > --> ]>\n<root>" + a + "</root>"
                                   << "x";
    // The name of the document element is not checked, only that the records are its direct
    // children.
    QTest::newRow("other document element") << "<list>" + a + "</list>"
                                            << "x";
    // An apk element inside a record is not a game of its own, and it does not disturb the record
    // around it.
    QTest::newRow("children of a record") << QByteArray("<root><apk packagename=\"com.a\" name=\"x\"><apk "
                                                        "packagename=\"com.child\"/>text</apk></root>")
                                          << "x";
}

void GameRecordTest::listFileXmlForms() {
    QFETCH(QByteArray, content);
    QDir().mkpath(m_dir->filePath(QStringLiteral("xml")));
    writeAll(dbPath(), content);
    OwnedGames loaded;
    QString error;
    QCOMPARE(ApkDbFile::load(dbPath(), &loaded.list, &error), ApkDbFile::LoadResult::Loaded);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(loaded.list.size(), 1);
    QCOMPARE(loaded.list.at(0)->packagename, QStringLiteral("com.a"));
    QTEST(loaded.list.at(0)->name, "name");
}

void GameRecordTest::listFileMalformed_data() {
    // Each file holds com.first before its fault.
    QTest::addColumn<QByteArray>("content");
    const QByteArray start = "<root>\n" + apk("com.first");
    QTest::newRow("end tag of another element") << start + "<group></game></root>";
    // &nbsp; comes from HTML. XML itself defines only lt, gt, amp, quot and apos.
    QTest::newRow("undefined entity") << start + "<apk packagename=\"com.b\" name=\"&nbsp;\"/></root>";
    QTest::newRow("reference to no character") << start + "<apk packagename=\"com.b\" name=\"&#0;\"/></root>";
    QTest::newRow("bare ampersand") << start + "<apk packagename=\"com.b\" name=\"a & b\"/></root>";
    // The record is dropped as a whole: neither com.b nor com.c may appear, although the first
    // name was readable.
    QTest::newRow("attribute twice") << start + "<apk packagename=\"com.b\" packagename=\"com.c\"/></root>";
    // 0xC3 starts a two-byte character, but 0x28 is an opening parenthesis and can't continue it.
    QTest::newRow("invalid UTF-8") << start + "<apk packagename=\"com.b\" name=\"\xC3\x28\"/></root>";
    // These three bytes would decode to U+D800, half of a surrogate pair, which UTF-8 does not
    // allow.
    QTest::newRow("encoded surrogate") << start + "<apk packagename=\"com.b\" name=\"\xED\xA0\x80\"/></root>";
    QTest::newRow("control character") << start + "<apk packagename=\"com.b\" name=\"a\x01\"/></root>";
    QTest::newRow("control character in text") << start + "\x02</root>";
    QTest::newRow("'<' in a value") << start + "<apk packagename=\"com.b\" name=\"a<b\"/></root>";
    QTest::newRow("no blank between attributes") << start + "<apk packagename=\"com.b\"name=\"x\"/></root>";
    QTest::newRow("unquoted value") << start + "<apk packagename=com.b/></root>";
    QTest::newRow("name starting with a digit") << start + "<1apk packagename=\"com.b\"/></root>";
    // After the document element only blanks, comments and processing instructions may follow, as
    // the last lines of a row in listFileXmlForms_data show.
    QTest::newRow("text after the document") << start + "</root>\njunk";
    QTest::newRow("second document element") << start + "</root>\n<root/>";
    QTest::newRow("unterminated comment") << start + "<!-- </root>";
    QTest::newRow("premature end") << start;
}

// Whatever the fault, three things hold: the record before it is loaded, the error starts with the
// line it was found in, and the .bad copy equals the file.
void GameRecordTest::listFileMalformed() {
    QFETCH(QByteArray, content);
    QDir().mkpath(m_dir->filePath(QStringLiteral("xml")));
    writeAll(dbPath(), content);
    OwnedGames loaded;
    QString error;
    QCOMPARE(ApkDbFile::load(dbPath(), &loaded.list, &error), ApkDbFile::LoadResult::Damaged);
    QVERIFY(error.startsWith(QLatin1String("line ")));
    QCOMPARE(loaded.list.size(), 1);
    QCOMPARE(loaded.list.at(0)->packagename, QStringLiteral("com.first"));
    QCOMPARE(readAll(dbPath() + QStringLiteral(".bad")), content);
}

void GameRecordTest::listFileShapes_data() {
    // Files of every shape are read in one pass; those no game list can be are damaged.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("records"); // read before the fault, or all of them
    QTest::addColumn<bool>("damaged");
    const QByteArray start = "<root>\n" + apk("com.first");
    // Numbers the names from a0 upwards, so the attributes are all different and only their count
    // can be at fault, not a name used twice.
    const auto attributes = [](int count) {
        QByteArray list;
        for (int i = 0; i < count; ++i)
            list += " a" + QByteArray::number(i) + "=\"1\"";
        return list;
    };
    // Opens <g> depth times and closes it as often, so the result is well formed at any depth.
    const auto nested = [](int depth) {
        return QByteArray("<g>").repeated(depth) + QByteArray("</g>").repeated(depth);
    };
    // The rows come in pairs: an extreme that must be refused without a crash or a long wait, and
    // a size that must still be accepted. Here the record with 200,000 attributes is lost and
    // com.first remains.
    QTest::newRow("200,000 attributes") << start + "<apk packagename=\"com.b\"" + attributes(200000) + "/></root>" << 1
                                        << true;
    // 63 generated attributes and the package name make 64.
    QTest::newRow("64 attributes") << start + "<apk packagename=\"com.b\"" + attributes(63) + "/></root>" << 2 << false;
    QTest::newRow("value of 8 MiB") << start + "<apk packagename=\"com.b\" name=\"" + QByteArray(8 << 20, 'n') +
                                           "\"/></root>"
                                    << 1 << true;
    // 64 << 10 is 65536 bytes, a length that is still accepted for a value.
    QTest::newRow("value of 64 KiB") << start + "<apk packagename=\"com.b\" name=\"" + QByteArray(64 << 10, 'n') +
                                            "\"/></root>"
                                     << 2 << false;
    QTest::newRow("name of 8 MiB") << start + "<" + QByteArray(8 << 20, 'g') + "/></root>" << 1 << true;
    QTest::newRow("nested 50,000 deep") << start + nested(50000) + "</root>" << 1 << true;
    // 31 nested elements inside the root make 32 open at once, which is still accepted.
    QTest::newRow("nested 32 deep") << start + nested(31) + apk("com.b") + "</root>" << 2 << false;
    // A large file is not damaged by its size alone. These elements are small and harmless, but
    // each holds references, text and a comment, and the record behind them must still be found.
    QByteArray many = start;
    for (int i = 0; i < 100000; ++i)
        many += "<x a=\"&amp;&#x4E2D;\">t&lt;</x><!--c-->";
    QTest::newRow("100,000 other elements") << many + apk("com.b") + "</root>" << 2 << false;
}

void GameRecordTest::listFileShapes() {
    QFETCH(QByteArray, content);
    QFETCH(int, records);
    QFETCH(bool, damaged);
    QDir().mkpath(m_dir->filePath(QStringLiteral("xml")));
    writeAll(dbPath(), content);
    OwnedGames loaded;
    QString error;
    QCOMPARE(ApkDbFile::load(dbPath(), &loaded.list, &error),
             damaged ? ApkDbFile::LoadResult::Damaged : ApkDbFile::LoadResult::Loaded);
    QCOMPARE(loaded.list.size(), records);
    // A copy is made for a damaged file and for no other.
    QCOMPARE(QFile::exists(dbPath() + QStringLiteral(".bad")), damaged);
}

// Each row is a piece of damage that is put between good records. The loader has to find its way
// back to the next record instead of giving up at the fault.
void GameRecordTest::listFileDamagedRecordCostsNoOther_data() {
    QTest::addColumn<QByteArray>("damaged");
    // 70,000 characters, more than the 65,536 of the longest value that listFileShapes_data
    // expects to be accepted.
    QTest::newRow("value over 64 KiB, as an earlier run saved it")
        << "    <apk packagename=\"com.b\" icon=\"http://h/" + QByteArray(70000, 'i') + "\"/>\n";
    QTest::newRow("invalid UTF-8") << QByteArray("    <apk packagename=\"com.b\" name=\"\xC3\x28\"/>\n");
    QTest::newRow("control character") << QByteArray("    <apk packagename=\"com.b\" name=\"a\x01\"/>\n");
    QTest::newRow("undefined entity") << QByteArray("    <apk packagename=\"com.b\" name=\"&nbsp;\"/>\n");
    // The open value would run on into the next line, where com.after begins. That record must
    // still be read as a record of its own, not be swallowed by the value.
    QTest::newRow("value without its closing quote") << QByteArray("    <apk packagename=\"com.b\" name=\"cut\n");
    QTest::newRow("half a tag") << QByteArray("    <apk packagena\n");
    // No group is open at this point. The tag must not be taken for the end of the root, or the
    // two records behind it would be lost.
    QTest::newRow("stray end tag") << QByteArray("    </group>\n");
    QTest::newRow("broken text between records") << QByteArray("  \x02  \n");
}

// The damage stands between com.first and two later records, and all three must be loaded in their
// order. The result is still Damaged and the whole file is kept, since com.b may be lost from the
// list.
void GameRecordTest::listFileDamagedRecordCostsNoOther() {
    QFETCH(QByteArray, damaged);
    QDir().mkpath(m_dir->filePath(QStringLiteral("xml")));
    const QByteArray content = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n" + apk("com.first") + damaged +
                               apk("com.after", "name=\"next\"") + apk("com.last") + "</root>\n";
    writeAll(dbPath(), content);
    OwnedGames loaded;
    QString error;
    QCOMPARE(ApkDbFile::load(dbPath(), &loaded.list, &error), ApkDbFile::LoadResult::Damaged);
    QVERIFY(error.startsWith(QLatin1String("line ")));
    QStringList packages;
    for (const MorvApkInfo *game : qAsConst(loaded.list))
        packages << game->packagename;
    QCOMPARE(packages,
             (QStringList{QStringLiteral("com.first"), QStringLiteral("com.after"), QStringLiteral("com.last")}));
    // The record right behind the damage must be read completely, with its attributes, not just be
    // counted.
    QCOMPARE(loaded.list.at(1)->name, QStringLiteral("next"));
    QCOMPARE(readAll(dbPath() + QStringLiteral(".bad")), content);
}

// Most of these characters take more room in the file than in memory: '&' becomes a reference, and
// U+4E2D takes three bytes in UTF-8. A limit counted in characters must therefore leave room for
// the longest written form.
void GameRecordTest::listFileHoldsEveryValueThatFits_data() {
    QTest::addColumn<QChar>("character");
    QTest::newRow("quote") << QChar('"');
    QTest::newRow("ampersand") << QChar('&');
    QTest::newRow("less-than") << QChar('<');
    QTest::newRow("line feed") << QChar('\n');
    QTest::newRow("carriage return") << QChar('\r');
    QTest::newRow("tab") << QChar('\t');
    QTest::newRow("CJK") << QChar(0x4E2D);
}

void GameRecordTest::listFileHoldsEveryValueThatFits() {
    // What may enter a record is what the file's reader takes back, whatever the characters.
    QFETCH(QChar, character);
    const QString longest(ApkDbFile::kMaxTextLength, character);
    // save() only borrows the record; the unique_ptr stays its owner.
    std::unique_ptr<MorvApkInfo> game(fullRecord());
    // The eight text fields without the package name, which has a rule and a length limit of its
    // own.
    for (QString *text : {&game->icon, &game->serverSource, &game->localSource, &game->name, &game->activity,
                          &game->channelKey, &game->version, &game->md5})
        *text = longest;
    QVERIFY(ApkDbFile::fits(*game));
    QVERIFY(ApkDbFile::save(dbPath(), {game.get()}));
    OwnedGames loaded;
    QString error;
    QCOMPARE(ApkDbFile::load(dbPath(), &loaded.list, &error), ApkDbFile::LoadResult::Loaded);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(loaded.list.size(), 1);
    QCOMPARE(loaded.list.at(0)->icon, longest);
    QCOMPARE(loaded.list.at(0)->name, longest);
    QCOMPARE(loaded.list.at(0)->md5, longest);

    // Makes one field at a time a single character too long and restores it afterwards, so that
    // each field is shown to be checked by itself.
    for (QString *text : {&game->icon, &game->serverSource, &game->localSource, &game->name, &game->activity,
                          &game->channelKey, &game->version, &game->md5}) {
        const QString kept = *text;
        *text += character;
        QVERIFY(!ApkDbFile::fits(*game));
        *text = kept;
    }
}

void GameRecordTest::storeLinkWithValueTheListCannotHold() {
    // Builds a link's JSON that is the same each time but for the icon's length, so a refusal can
    // only come from that value.
    const auto link = [](int iconLength) {
        const QJsonObject game{{QStringLiteral("id"), QStringLiteral("7")},
                               {QStringLiteral("package_name"), QStringLiteral("com.kestrix.sample.racer")},
                               {QStringLiteral("name"), QStringLiteral("Racer")},
                               {QStringLiteral("downurl"), QStringLiteral("http://h/racer.apk")},
                               {QStringLiteral("icon"), QString(iconLength, QLatin1Char('i'))},
                               {QStringLiteral("md5"), QStringLiteral("00112233445566778899aabbccddeeff")}};
        return QString::fromUtf8(QJsonDocument(game).toJson(QJsonDocument::Compact));
    };
    // An icon of exactly the limit is accepted whole. The caller owns the record returned.
    std::unique_ptr<MorvApkInfo> fits(MorvStoreLink::gameFromFragment(link(ApkDbFile::kMaxTextLength)));
    QVERIFY(fits);
    QCOMPARE(fits->icon.size(), ApkDbFile::kMaxTextLength);
    // A game the list file could not hold is refused when the link is read, with a null pointer,
    // and not cut short or left to damage the file at a later save. Callers have to check for
    // null.
    QCOMPARE(MorvStoreLink::gameFromFragment(link(70000)), nullptr);
}

// A missing file and an empty one are told apart: the first is Unreadable, the second a valid list
// without games. Neither leaves records in the list, and the blank file is not treated as damage
// although it has no document element.
void GameRecordTest::listFileMissingOrEmpty() {
    OwnedGames loaded;
    QCOMPARE(ApkDbFile::load(dbPath(), &loaded.list), ApkDbFile::LoadResult::Unreadable);
    QVERIFY(loaded.list.isEmpty());

    QDir().mkpath(m_dir->filePath(QStringLiteral("xml")));
    writeAll(dbPath(), "\n");
    QCOMPARE(ApkDbFile::load(dbPath(), &loaded.list), ApkDbFile::LoadResult::Loaded);
    QVERIFY(loaded.list.isEmpty());
    QVERIFY(!QFile::exists(dbPath() + QStringLiteral(".bad")));
}

// A long list is read in small steps, each a part of the file, with the result of a whole read.
void GameRecordTest::listFileIsReadAStepAtATime() {
    OwnedGames saved;
    for (int i = 0; i < 400; ++i) {
        saved.list << fullRecord();
        saved.list.last()->packagename = QStringLiteral("com.kestrix.g%1").arg(i);
    }
    QVERIFY(ApkDbFile::save(dbPath(), saved.list));
    OwnedGames loaded;
    // The loader fills the list it is given, so the list must outlive it. The calls go in this
    // order: open(), run() over the steps from first to last, then finish() for the result.
    ApkDbFile::Loader loader(dbPath(), &loaded.list);
    QVERIFY(loader.open());
    int mostInAStep = 0;
    for (int step = 0; step < loader.stepCount(); ++step) {
        const int before = loaded.list.size();
        // Runs a half-open range: step is included, step + 1 is not.
        loader.run(step, step + 1);
        mostInAStep = qMax(mostInAStep, int(loaded.list.size()) - before);
    }
    QCOMPARE(loader.finish(), ApkDbFile::LoadResult::Loaded);
    // More than 0 shows that records arrive during the steps and not only in finish(); at most 10
    // of the 400 keeps each step short.
    QVERIFY2(mostInAStep > 0 && mostInAStep <= 10, qPrintable(QString::number(mostInAStep)));
    QCOMPARE(loaded.list.size(), 400);
    QCOMPARE(loaded.list.at(399)->packagename, QStringLiteral("com.kestrix.g399"));
    // The digest gathered while reading must equal the one computed from the finished list, so
    // that the two can be compared to tell whether a list has changed since it was loaded.
    QCOMPARE(loader.digest(), ApkDbFile::digest(loaded.list));
}

void GameRecordTest::listFileDropsCharactersXmlCannotHold() {
    OwnedGames saved;
    saved.list << fullRecord();
    // U+0001 and U+FFFF may not appear in XML 1.0, not even as references. Written out, they would
    // make the whole file damaged at the next load, so save() leaves them out and "abc" remains.
    saved.list.at(0)->name =
        QStringLiteral("a") + QChar(0x01) + QStringLiteral("b") + QChar(0xFFFF) + QStringLiteral("c");
    // A high surrogate without its partner is no character. Only the letters around it are checked
    // below, so whether it is dropped or replaced is left open.
    saved.list.at(0)->activity = QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y");
    QVERIFY(ApkDbFile::save(dbPath(), saved.list));
    OwnedGames loaded;
    QCOMPARE(ApkDbFile::load(dbPath(), &loaded.list), ApkDbFile::LoadResult::Loaded);
    QCOMPARE(loaded.list.size(), 1);
    QCOMPARE(loaded.list.at(0)->name, QStringLiteral("abc"));
    QVERIFY(loaded.list.at(0)->activity.startsWith(QLatin1Char('x')));
    QVERIFY(loaded.list.at(0)->activity.endsWith(QLatin1Char('y')));
}

void GameRecordTest::listFileSaveFailureIsReported() {
    OwnedGames saved;
    saved.list << fullRecord();
    // A file standing where the data folder should be.
    const QString blocked = m_dir->filePath(QStringLiteral("file-not-folder"));
    writeAll(blocked, "x");
    // Both warnings must be announced before the call that prints them, with exactly this text,
    // odd spacing included. Qt Test fails the test if one of them does not come.
    QTest::ignoreMessage(QtWarningMsg, "[Morv] !!Can not create dir for  ApkDb.xml");
    QTest::ignoreMessage(QtWarningMsg, "[Morv]!! Can't Open ApkDb.xml to write");
    QString error;
    // The parent of the target is a file, so its folder can't be created. save() must return false
    // with an error text and leave the file in the way untouched.
    QVERIFY(!ApkDbFile::save(blocked + QStringLiteral("/apkdb.xml"), saved.list, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(readAll(blocked), QByteArray("x"));
}

void GameRecordTest::md5OfFiles_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("md5");
    QTest::newRow("empty file") << QByteArray() << true << "d41d8cd98f00b204e9800998ecf8427e";
    // A missing file gives the MD5 of no data, the same as an empty file. A receiver can't tell
    // from the digest that the file was not there.
    QTest::newRow("missing file") << QByteArray() << false << "d41d8cd98f00b204e9800998ecf8427e";
    QTest::newRow("abc") << QByteArray("abc") << true << "900150983cd24fb0d6963f7d28e17f72";
    // 3 MiB and 7 bytes, so the file doesn't end on a round block size and a worker that reads in
    // pieces has to handle a short last one.
    QByteArray big(3 * 1024 * 1024 + 7, 'k');
    // Marks the start of each 4 KiB block with its number, wrapping after 256 blocks. In a file of
    // equal bytes, neighbouring blocks read in the wrong order would not change the digest.
    for (int i = 0; i < big.size(); i += 4096)
        big[i] = char(i / 4096);
    QTest::newRow("several megabytes") << big << true
                                       << QString::fromLatin1(
                                              QCryptographicHash::hash(big, QCryptographicHash::Md5).toHex());
}

void GameRecordTest::md5OfFiles() {
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    const QString path = m_dir->filePath(QStringLiteral("package.apk"));
    if (exists)
        writeAll(path, content);
    QObject handle;
    auto *worker = new MorvVarifyMD5(path, &handle);
    // The pool deletes the worker after its run, so nothing may touch the pointer once start() is
    // called. That is why the spy is attached first.
    QVERIFY(worker->autoDelete());
    QSignalSpy spy(worker, &MorvVarifyMD5::VarifyResult);
    QThreadPool::globalInstance()->start(worker, 0);
    WAIT_COMPARE(spy.count(), 1, 5000);
    const QString md5 = spy.at(0).at(0).toString();
    QTEST(md5, "md5");
    // The digest is in lower case. Comparing it with an md5 like the upper-case one in
    // fullRecord() has to ignore case.
    QCOMPARE(md5, md5.toLower());
    QCOMPARE(spy.at(0).at(1).value<QPointer<QObject>>().data(), &handle);
}

void GameRecordTest::md5ResultsFindTheirHandles() {
    // Results come back on the GUI thread in whatever order the pool finishes them.
    constexpr int kWorkers = 6;
    OwnedGames games;
    // Both maps are keyed by the record, so the comparison at the end doesn't depend on the order
    // in which results arrive.
    QHash<QObject *, QString> expected;
    QHash<QObject *, QString> received;
    for (int i = 0; i < kWorkers; ++i) {
        auto *game = new MorvApkInfo;
        games.list << game;
        // The first worker gets the largest file and the last the smallest, 614,400 bytes down to
        // 102,400, so later workers tend to finish earlier. Each file has its own letter, so all
        // the digests differ.
        const QByteArray content = QByteArray(1024 * (kWorkers - i) * 100, char('a' + i));
        const QString path = m_dir->filePath(QStringLiteral("p%1.apk").arg(i));
        writeAll(path, content);
        expected.insert(game, QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
        auto *worker = new MorvVarifyMD5(path, game);
        // The context object "this" makes Qt deliver the signal in the test's thread, queued from
        // the pool's. The map can therefore be filled without a lock, which the thread check
        // inside confirms.
        connect(worker, &MorvVarifyMD5::VarifyResult, this, [&](const QString &md5, const QPointer<QObject> &handle) {
            QCOMPARE(QThread::currentThread(), thread());
            received.insert(handle.data(), md5);
        });
        QThreadPool::globalInstance()->start(worker, 0);
    }
    WAIT_COMPARE(received.size(), kWorkers, 5000);
    QCOMPARE(received, expected);
}

// The worker holds its record only as a QPointer, which turns null when the record is deleted. The
// result is still delivered, so each receiver must check the handle before using it.
void GameRecordTest::md5HandleOfDeletedRecordReadsNull() {
    const QString path = m_dir->filePath(QStringLiteral("gone.apk"));
    writeAll(path, "abc");
    auto *game = new MorvApkInfo;
    auto *worker = new MorvVarifyMD5(path, game);
    bool delivered = false;
    // Starts as false, so the test passes only if a result really arrived and its handle was null.
    bool handleNull = false;
    connect(worker, &MorvVarifyMD5::VarifyResult, this, [&](const QString &, const QPointer<QObject> &handle) {
        delivered = true;
        handleNull = handle.isNull();
    });
    QThreadPool::globalInstance()->start(worker, 0);
    // The game is uninstalled and deleted while its package is hashed; the queued result only
    // arrives once this thread is back in its event loop.
    delete game;
    WAIT_VERIFY(delivered, 5000);
    QVERIFY(handleNull);
}

// Runs the tests under a QCoreApplication without a GUI, which still provides the event loop that
// the queued results need. The .moc file has to be included below, because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(GameRecordTest)
#include "tst_GameRecord.moc"
