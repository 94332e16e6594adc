// Setrova's logic without its window: the channel id, channel.dat, the uninstall entry, the
// payload archive, the install-root rules and the channel-game lookup against the service.
#include "TestArchives.h"
#include "TestEnvironment.h"

#include "CarriedSettings.h"
#include "ChannelFile.h"
#include "ChannelFileWriter.h"
#include "ChannelGameLookup.h"
#include "ChannelId.h"
#include "InstallPathRules.h"
#include "InstallWorker.h"
#include "PayloadArchive.h"
#include "UninstallEntry.h"

#include <Collector.h>
#include <win/DeploymentSettings.h>
#include <win/Registry.h>
#include <win/Shell.h>
#include <win/SystemRoot.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QUrlQuery>

#include <sqlite3.h>

using TestArchives::Entry;

// Test columns travel through QVariant, which takes a type of one's own only once it is declared
// here, before its first use in a column or a fetch.
Q_DECLARE_METATYPE(TestArchives::Entry)
Q_DECLARE_METATYPE(InstallPathRules::RootCheck)

namespace {

// Shifted in 64 bits: the largest use here, 80 * kGiB, is 85899345920.
constexpr qint64 kGiB = qint64(1) << 30;

// Every row of one column of a table, in row order; {"<error>"} when the query fails.
QStringList column(const QString &db, const char *sql) {
    sqlite3 *handle = nullptr;
    QStringList rows;
    // Read-only and without the create flag, so looking at a missing database reports an error and
    // does not bring the file into being.
    if (sqlite3_open_v2(QFile::encodeName(db).constData(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually gives out a handle even when opening fails, and it has to be closed;
        // closing a null one does nothing.
        sqlite3_close(handle);
        return {QStringLiteral("<error>")};
    }
    sqlite3_stmt *statement = nullptr;
    // Fails for a table that does not exist, too. channelFileLinks() uses this to see that no
    // source table was made.
    if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        return {QStringLiteral("<error>")};
    }
    // Only the first column is read. The text belongs to SQLite and is valid until the next step,
    // so fromUtf8() copies it at once.
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    // The statement goes first: sqlite3_close() refuses to close a connection that still has one
    // open.
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return rows;
}

// An unreadable file gives a marker text and not empty bytes, so a comparison with an empty file
// fails when the file is gone.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Makes the folders above the file first. True only when every byte was accepted.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The installer window as the worker sees it: what the worker said, in order.
class RecordingHost : public InstallWorkerHost {
public:
    // Each call is only noted and returns at once, with no box and no window. The lists keep order
    // and repeats, so a test can demand exactly one notice or none at all.
    void setOverText(const QString &text) override { overTexts << text; }
    void showNotice(const QString &text) override { notices << text; }
    void closeWindow(int result) override { closedWith << result; }
    QStringList overTexts;
    QStringList notices;
    QList<int> closedWith;
};

// A small payload: the one top folder KXshouyou with a file and a folder.
bool writeSmallPayload(const QString &path) {
    // The folder entry xml has no content, so an install has to create it from its entry alone.
    return TestArchives::write7z(path, {Entry{QStringLiteral("KXshouyou"), {}, Entry::Folder},
                                        Entry{QStringLiteral("KXshouyou/readme.txt"), "installed"},
                                        Entry{QStringLiteral("KXshouyou/xml"), {}, Entry::Folder}});
}

// Something that is not a folder where the temporary folder belongs: nothing can be written
// there, as in a full one.
bool blockTemporaryFolder() {
    // The folder has to go before a file can take its name. A folder that is already missing
    // counts as removed.
    const QString temp = win::shellFolder(win::ShellFolder::Temp);
    return QDir(temp).removeRecursively() && writeFile(temp, "not a folder");
}

} // namespace

// Each test, and each data row, starts with a new system root and a new scratch folder from
// init(), so registry values, temporary files and channel files do not carry over. Tests that need
// the service start their own and enter its address in the root's settings.
class TestSetrovaCore : public QObject {
    Q_OBJECT

private slots:
    void init();
    void channelIds_data();
    void channelIds();
    void channelFile();
    void channelFileOfAnEarlierInstall();
    void damagedChannelFileIsKeptAside_data();
    void damagedChannelFileIsKeptAside();
    void channelIdsAreData_data();
    void channelIdsAreData();
    void uninstallEntry();
    void payload();
    void linksInTheTarget_data();
    void linksInTheTarget();
    void payloadTargets_data();
    void payloadTargets();
    void unsafeEntries_data();
    void unsafeEntries();
    void brokenArchives_data();
    void brokenArchives();
    void savedResource();
    void defaultRoot_data();
    void defaultRoot();
    void rootChecks_data();
    void rootChecks();
    void programFolder();
    void lookupReplies_data();
    void lookupReplies();
    void iconFiles_data();
    void iconFiles();
    void iconRequests_data();
    void iconRequests();
    void lookupRequest();
    void lookupAgainstService();
    void stalledLookupGivesUp_data();
    void stalledLookupGivesUp();
    void channelFileLinks_data();
    void channelFileLinks();
    void channelFileReaderIgnoresLinks();
    void payloadCopyReplacesLinks_data();
    void payloadCopyReplacesLinks();
    void failedInstallSaysSo_data();
    void failedInstallSaysSo();
    void loneInstallerWithAFullTemporaryFolder();

private:
    // The made-up machine of the current test: its drives, its registry and its temporary folder.
    std::unique_ptr<TestSystemRoot> m_root;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSetrovaCore::init() {
    m_root = std::make_unique<TestSystemRoot>();
    m_dir = std::make_unique<QTemporaryDir>();
}

// The id is what stands between the last underscore and the last dot of the file name, as UTF-8
// bytes: Setrova_12.3.exe gives 12.3, Setrova_a_b.exe gives b. Without a dot it runs to the end;
// without an underscore in the file name itself it is empty.
void TestSetrovaCore::channelIds_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("id");
    QTest::newRow("number") << "/dl/Setrova_1024.exe" << QByteArray("1024");
    QTest::newRow("last underscore") << "/dl/Setrova_a_b.exe" << QByteArray("b");
    QTest::newRow("last dot") << "/dl/Setrova_12.3.exe" << QByteArray("12.3");
    QTest::newRow("no dot") << "/dl/Setrova_77" << QByteArray("77");
    QTest::newRow("no underscore") << "/dl/Setrova.exe" << QByteArray();
    QTest::newRow("underscore in the folder only") << "/tmp/dl_2/Setrova.exe" << QByteArray();
    QTest::newRow("nothing after it") << "/dl/Setrova_.exe" << QByteArray();
    QTest::newRow("8-bit text") << "/dl/Setrova_渠道.exe" << QByteArray("渠道");
}

void TestSetrovaCore::channelIds() {
    QFETCH(QString, path);
    QTEST(channelIdFromFileName(path), "id");
}

// Follows one channel.dat through its life: the first install, later installers, and the reader
// that takes the queue.
void TestSetrovaCore::channelFile() {
    const QString db = m_dir->filePath(QStringLiteral("channel.dat"));
    // The last argument tells a first install, which records the source and queues the id, from a
    // later run, which only queues.
    QVERIFY(WriteChannelFile(db, "77", true));
    QCOMPARE(column(db, "SELECT source FROM source"), QStringList{QStringLiteral("77")});
    QCOMPARE(column(db, "SELECT channel FROM channel"), QStringList{QStringLiteral("77")});
    // Later installers queue their ids only; an id already queued is refused and kept once.
    QVERIFY(WriteChannelFile(db, "1024", false));
    // Refused because the id is still waiting in the queue, not because it was ever used; the
    // checks below show that nothing else changed.
    QVERIFY(!WriteChannelFile(db, "77", false));
    QCOMPARE(column(db, "SELECT source FROM source"), QStringList{QStringLiteral("77")});
    QCOMPARE(column(db, "SELECT channel FROM channel ORDER BY ID"), (QStringList{"77", "1024"}));

    // What the collector reads of it, as KX and Uninstall do.
    ChannelFile reader(db);
    std::string source;
    QVERIFY(reader.readSource(source));
    // The source stays that of the first install, although 1024 was queued after it.
    QCOMPARE(source, std::string("77"));
    std::vector<std::string> ids;
    QVERIFY(reader.takeChannels(ids));
    QCOMPARE(ids, (std::vector<std::string>{"77", "1024"}));
    // Taking the queue removed its rows, so the id refused above is accepted again and stands
    // there alone.
    QVERIFY(WriteChannelFile(db, "77", false));
    QCOMPARE(column(db, "SELECT channel FROM channel"), QStringList{QStringLiteral("77")});
}

void TestSetrovaCore::channelFileOfAnEarlierInstall() {
    // Installing into a folder whose channel.dat knows the id: a second source row, and the
    // queued id fails on UNIQUE.
    const QString db = m_dir->filePath(QStringLiteral("channel.dat"));
    QVERIFY(WriteChannelFile(db, "5", true));
    // False although the new source row is written: the two inserts do not stand or fall together,
    // and the result reports the one that failed.
    QVERIFY(!WriteChannelFile(db, "5", true));
    QCOMPARE(column(db, "SELECT source FROM source"), (QStringList{"5", "5"}));
    QCOMPARE(column(db, "SELECT channel FROM channel"), QStringList{QStringLiteral("5")});
    // A folder that does not exist cannot hold the file.
    QVERIFY(!WriteChannelFile(m_dir->filePath(QStringLiteral("none/channel.dat")), "5", true));
}

// A damaged channel.dat would drop this installer's id and every later one: it is kept aside
// under a name of its own, a warning names both, and the id goes into a new file.
void TestSetrovaCore::damagedChannelFileIsKeptAside_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text file") << QByteArray("not a database\n");
    // The length is given because the signature ends in a zero byte, where a plain string would
    // stop. 16 + 4080 = 4096 bytes that look like a database at first and are none.
    QTest::newRow("header then junk") << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\x5a');
}
void TestSetrovaCore::damagedChannelFileIsKeptAside() {
    QFETCH(QByteArray, content);
    const QString db = m_dir->filePath(QStringLiteral("channel.dat"));
    {
        // The block closes the file, so its bytes are on disk before the writer looks at it.
        QFile damaged(db);
        QVERIFY(damaged.open(QIODevice::WriteOnly) && damaged.write(content) == content.size());
    }
    // Has to come before the call that warns, and fails the test if the warning does not appear.
    // arg() fills both %1 places; the path is escaped because its dots would match any character.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^channel file %1 is damaged; kept aside as %1.broken")
                                                .arg(QRegularExpression::escape(db))));
    QString error;
    QVERIFY2(WriteChannelFile(db, "77", false, &error), qPrintable(error));
    QCOMPARE(column(db, "SELECT channel FROM channel"), QStringList{QStringLiteral("77")});
    QFile kept(db + QStringLiteral(".broken"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // Kept byte for byte, so the damaged file can still be looked into.
    QCOMPARE(kept.readAll(), content);
    // A folder that cannot hold the file is named.
    QVERIFY(!WriteChannelFile(m_dir->filePath(QStringLiteral("none/channel.dat")), "5", false, &error));
    QVERIFY(error.contains(m_dir->filePath(QStringLiteral("none/channel.dat"))));
}

// Ids come from a file name and can hold anything, including a piece of SQL or nothing at all.
void TestSetrovaCore::channelIdsAreData_data() {
    QTest::addColumn<QByteArray>("id");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("quote") << QByteArray("7'); DROP TABLE channel; --");
    QTest::newRow("8-bit") << QByteArray("渠道");
}

// Whatever the id contains, it must come back unchanged from both tables.
void TestSetrovaCore::channelIdsAreData() {
    QFETCH(QByteArray, id);
    const QString db = m_dir->filePath(QStringLiteral("channel.dat"));
    QVERIFY(WriteChannelFile(db, id, true));
    QCOMPARE(column(db, "SELECT source FROM source"), QStringList{QString::fromUtf8(id)});
    QCOMPARE(column(db, "SELECT channel FROM channel"), QStringList{QString::fromUtf8(id)});
    // The two tables are source and channel. Had the quote ended the SQL text, the DROP in the id
    // would have left only one.
    QCOMPARE(column(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'"), QStringList{QStringLiteral("2")});
}

// Covers what a read accepts: the value must exist, be text and be short enough.
void TestSetrovaCore::uninstallEntry() {
    QString value;
    QVERIFY(!ReadUninstallValue(QStringLiteral("DisplayIcon"), &value));
    QVERIFY(WriteUninstallValue(QStringLiteral("DisplayIcon"), QStringLiteral("/opt/KXshouyou/KX.exe")));
    // Written as DisplayIcon and read as displayicon: the case of a value's name does not matter.
    QVERIFY(ReadUninstallValue(QStringLiteral("displayicon"), &value));
    QCOMPARE(value, QStringLiteral("/opt/KXshouyou/KX.exe"));
    win::Registry registry;
    QCOMPARE(registry.stringValue(win::Hive::LocalMachine, ProductUninstallKey, QStringLiteral("DisplayIcon")), value);
    // Not text, or too long for the installer's path buffer: not a usable value.
    QVERIFY(registry.setDWord(win::Hive::LocalMachine, ProductUninstallKey, QStringLiteral("Number"), 5));
    QVERIFY(!ReadUninstallValue(QStringLiteral("Number"), &value));
    QVERIFY(WriteUninstallValue(QStringLiteral("Long"), QString(260, QLatin1Char('x'))));
    QVERIFY(!ReadUninstallValue(QStringLiteral("Long"), &value));
    // 259 characters are the longest that can be read back. Writing accepts both lengths; the
    // limit lies in the reading.
    QVERIFY(WriteUninstallValue(QStringLiteral("Long"), QString(259, QLatin1Char('x'))));
    QVERIFY(ReadUninstallValue(QStringLiteral("Long"), &value));
}

// Unpacks over an older install: replaces a file, keeps the executable bit, handles a name outside
// ASCII and creates an empty folder.
void TestSetrovaCore::payload() {
    const QString archive = m_dir->filePath(QStringLiteral("vorn.7z"));
    QVERIFY(TestArchives::write7z(archive, {Entry{QStringLiteral("KXshouyou"), {}, Entry::Folder},
                                            Entry{QStringLiteral("KXshouyou/KX.exe"), "#!/bin/sh\n", Entry::File, 0755},
                                            Entry{QStringLiteral("KXshouyou/xml/中文.txt"), "text"},
                                            Entry{QStringLiteral("KXshouyou/empty"), {}, Entry::Folder}}));
    const QString root = m_dir->filePath(QStringLiteral("D/DPN"));
    QDir().mkpath(root + QStringLiteral("/KXshouyou/xml"));
    QFile old(root + QStringLiteral("/KXshouyou/xml/中文.txt"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    // 24 bytes where the archive brings 4: writing over them without truncating would leave the
    // old tail behind the new text.
    old.write("an older and longer text");
    old.close();

    QString error;
    QVERIFY2(ExtractPayload(archive, root, &error), qPrintable(error));
    QCOMPARE(readFile(root + QStringLiteral("/KXshouyou/KX.exe")), QByteArray("#!/bin/sh\n"));
    // The entry's mode 0755 must reach the disk, or the installed program could not be started.
    QVERIFY(QFileInfo(root + QStringLiteral("/KXshouyou/KX.exe")).isExecutable());
    QCOMPARE(readFile(root + QStringLiteral("/KXshouyou/xml/中文.txt")), QByteArray("text"));
    QVERIFY(QFileInfo(root + QStringLiteral("/KXshouyou/empty")).isDir());
}

void TestSetrovaCore::linksInTheTarget_data() {
    // A link already in the install folder, and where it leads (below "outside").
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("toFolder");
    QTest::newRow("in a file's place") << "KXshouyou/KX.exe"
                                       << "victim.txt" << false;
    QTest::newRow("in a folder's place") << "KXshouyou/xml"
                                         << "victim" << true;
    QTest::newRow("in the program folder's place") << "KXshouyou"
                                                   << "victim" << true;
    QTest::newRow("dangling") << "KXshouyou/xml/中文.txt"
                              << "nothing.txt" << false;
}

// Links already standing in the install folder must be replaced and not followed, whether they
// take the place of a file, a folder or the program folder itself.
void TestSetrovaCore::linksInTheTarget() {
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(bool, toFolder);
    const QString archive = m_dir->filePath(QStringLiteral("vorn.7z"));
    QVERIFY(TestArchives::write7z(archive, {Entry{QStringLiteral("KXshouyou"), {}, Entry::Folder},
                                            Entry{QStringLiteral("KXshouyou/KX.exe"), "#!/bin/sh\n", Entry::File, 0755},
                                            Entry{QStringLiteral("KXshouyou/xml/中文.txt"), "text"}}));
    const QString outside = m_dir->filePath(QStringLiteral("outside"));
    const QString root = m_dir->filePath(QStringLiteral("D/DPN"));
    QVERIFY(QDir().mkpath(outside + QStringLiteral("/victim/xml")));
    // These stand where following a link would write. With xml leading to victim, the text would
    // land in victim/中文.txt; with KXshouyou leading there, in victim/KX.exe and victim/xml/中文.txt.
    for (const QString &file : {QStringLiteral("victim.txt"), QStringLiteral("victim/KX.exe"),
                                QStringLiteral("victim/中文.txt"), QStringLiteral("victim/xml/中文.txt")}) {
        QFile mine(outside + QLatin1Char('/') + file);
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("the user's own");
    }
    // Only the folder above the link is made. For the link KXshouyou that is the root itself.
    QVERIFY(QDir().mkpath(QFileInfo(root + QLatin1Char('/') + link).absolutePath()));
    QVERIFY(QFile::link(outside + QLatin1Char('/') + target, root + QLatin1Char('/') + link));

    QString error;
    QVERIFY2(ExtractPayload(archive, root, &error), qPrintable(error));
    // The entries stand in real folders and files; whatever a link led to is untouched.
    const QFileInfo replaced(root + QLatin1Char('/') + link);
    QVERIFY(!replaced.isSymLink());
    // A link in a folder's place becomes a folder and one in a file's place a file, as the
    // archive's entry says.
    QCOMPARE(replaced.isDir(), toFolder);
    QCOMPARE(readFile(root + QStringLiteral("/KXshouyou/KX.exe")), QByteArray("#!/bin/sh\n"));
    QCOMPARE(readFile(root + QStringLiteral("/KXshouyou/xml/中文.txt")), QByteArray("text"));
    for (const QString &file : {QStringLiteral("victim.txt"), QStringLiteral("victim/KX.exe"),
                                QStringLiteral("victim/中文.txt"), QStringLiteral("victim/xml/中文.txt")})
        QCOMPARE(readFile(outside + QLatin1Char('/') + file), QByteArray("the user's own"));
    // Writing through the dangling link would have created this file.
    QVERIFY(!QFileInfo::exists(outside + QStringLiteral("/nothing.txt")));
}

// Base and name are joined by exactly one separator, also when the base is the root or already
// ends in one.
void TestSetrovaCore::payloadTargets_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");
    QTest::newRow("the root") << "/"
                              << "KXshouyou/KX.exe"
                              << "/KXshouyou/KX.exe";
    QTest::newRow("a folder") << "/data/DPN"
                              << "KXshouyou"
                              << "/data/DPN/KXshouyou";
    QTest::newRow("a folder with a separator") << "/data/"
                                               << "KXshouyou"
                                               << "/data/KXshouyou";
}

void TestSetrovaCore::payloadTargets() {
    QFETCH(QString, base);
    QFETCH(QString, name);
    QTEST(PayloadTarget(base, name), "target");
}

// Names and kinds that must stop the unpacking: steps to a parent folder, an absolute path, a
// drive letter and a symbolic link.
void TestSetrovaCore::unsafeEntries_data() {
    QTest::addColumn<Entry>("entry");
    QTest::newRow("parent step") << Entry{QStringLiteral("../evil.txt"), "x"};
    // Starts in the program folder but climbs one level more than it went down, so it ends beside
    // the root.
    QTest::newRow("parent step inside") << Entry{QStringLiteral("KXshouyou/../../evil.txt"), "x"};
    QTest::newRow("absolute") << Entry{m_dir->filePath(QStringLiteral("evil.txt")), "x"};
    QTest::newRow("drive") << Entry{QStringLiteral("C:/evil.txt"), "x"};
    QTest::newRow("symbolic link") << Entry{QStringLiteral("KXshouyou/evil.txt"), "/etc/passwd", Entry::Symlink};
}

void TestSetrovaCore::unsafeEntries() {
    QFETCH(Entry, entry);
    const QString archive = m_dir->filePath(QStringLiteral("bad.7z"));
    // The bad entry stands between two good ones, which shows that unpacking goes as far as it and
    // no further.
    QVERIFY(TestArchives::write7z(archive, {Entry{QStringLiteral("KXshouyou/first.txt"), "1"}, entry,
                                            Entry{QStringLiteral("KXshouyou/last.txt"), "2"}}));
    // Two levels deep, so that an escape by parent steps would land in inst, still inside the
    // scratch folder, where the checks below can see it.
    const QString root = m_dir->filePath(QStringLiteral("inst/root"));
    QString error;
    QVERIFY(!ExtractPayload(archive, root, &error));
    // The message has to name the entry that was refused.
    QVERIFY2(error.contains(QLatin1String("evil.txt")), qPrintable(error));
    // What came before stays; nothing is written outside the root, nor after the bad entry.
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/KXshouyou/first.txt")));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/KXshouyou/last.txt")));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/KXshouyou/evil.txt")));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("inst/evil.txt"))));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("evil.txt"))));
}

void TestSetrovaCore::brokenArchives_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("missing") << "missing";
    QTest::newRow("not an archive") << "text";
    QTest::newRow("cut short") << "truncate";
    QTest::newRow("packed data garbled") << "garble";
}

// Each kind of damage must give false and an error text, and must not leave a file that passes for
// the whole program.
void TestSetrovaCore::brokenArchives() {
    QFETCH(QString, damage);
    const QString archive = m_dir->filePath(QStringLiteral("vorn.7z"));
    QByteArray big;
    // Since 7919 and 10007 are different primes, the remainders repeat only after 10007 numbers.
    // The text therefore does not pack down to almost nothing, and the damage below hits real
    // packed data.
    for (int i = 0; i < 20000; ++i)
        big += QByteArray::number(i * 7919 % 10007) + ' ';
    QVERIFY(TestArchives::write7z(archive, {Entry{QStringLiteral("KXshouyou/KX.exe"), big}}));
    QByteArray bytes = readFile(archive);
    // A 7z file starts with a 32-byte header and ends with the table of entries. Bytes 64 to 95
    // are packed data, so a garbled archive still opens and fails only while it is unpacked; one
    // cut in half has lost its table.
    if (damage == QLatin1String("text"))
        bytes = "this is not a 7z archive";
    else if (damage == QLatin1String("truncate"))
        bytes.truncate(bytes.size() / 2);
    else if (damage == QLatin1String("garble"))
        for (int i = 64; i < 96; ++i)
            bytes[i] = char(bytes[i] ^ 0x5A);
    // For the missing row the archive stays away; the others get the changed bytes in a new file.
    QFile::remove(archive);
    if (damage != QLatin1String("missing")) {
        QFile f(archive);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString error;
    QVERIFY(!ExtractPayload(archive, m_dir->filePath(QStringLiteral("root")), &error));
    QVERIFY(!error.isEmpty());
    // A partial file may remain, but not one with the full content. A file that is not there gives
    // the marker text, which differs as well.
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("root/KXshouyou/KX.exe"))) == big, false);
}

void TestSetrovaCore::savedResource() {
    const QString target = m_dir->filePath(QStringLiteral("vorn.7z"));
    QVERIFY(!SaveResourceToFile(target, QStringLiteral(":/no/such/resource")));
    // A source that cannot be read must not leave an empty target behind.
    QVERIFY(!QFileInfo::exists(target));
    const QString source = m_dir->filePath(QStringLiteral("source.bin"));
    QFile f(source);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Large enough that a copy in smaller blocks takes several rounds, each of which has to
    // arrive.
    f.write(QByteArray(200000, 'p'));
    f.close();
    QVERIFY(SaveResourceToFile(target, source));
    QCOMPARE(readFile(target), QByteArray(200000, 'p'));
    // A missing folder is not created for the target; the copy fails.
    QVERIFY(!SaveResourceToFile(m_dir->filePath(QStringLiteral("no/folder/vorn.7z")), source));
}

// The drive with the most free space wins. A tie keeps the earlier drive, and a drive without an
// answer, -1, loses even to one with a single free byte.
void TestSetrovaCore::defaultRoot_data() {
    QTest::addColumn<QVector<qint64>>("free");
    QTest::addColumn<int>("chosen");
    QTest::newRow("second drive has the most") << QVector<qint64>{10 * kGiB, 80 * kGiB, 20 * kGiB} << 1;
    QTest::newRow("a tie keeps the earlier") << QVector<qint64>{30 * kGiB, 30 * kGiB} << 0;
    QTest::newRow("drives that do not answer are skipped") << QVector<qint64>{-1, 1, -1} << 1;
    QTest::newRow("none answers: the first") << QVector<qint64>{-1, -1} << 0;
}

void TestSetrovaCore::defaultRoot() {
    QFETCH(QVector<qint64>, free);
    QFETCH(int, chosen);
    QStringList drives;
    // The drives get the letters C, D, E and so on; chosen is an index into this list.
    for (int i = 0; i < free.size(); ++i)
        drives << QStringLiteral("/root/drives/%1").arg(QChar('C' + i));
    // Finds the answer by the drive's position, so the rule must ask about the drives exactly as
    // they were given.
    const auto freeBytes = [&](const QString &path) { return free.at(drives.indexOf(path)); };
    QCOMPARE(InstallPathRules::defaultInstallRoot(drives, freeBytes), drives.at(chosen) + QStringLiteral("/DPN"));
}

void TestSetrovaCore::rootChecks_data() {
    using InstallPathRules::RootCheck;
    QTest::addColumn<QString>("root");
    QTest::addColumn<qint64>("free");
    QTest::addColumn<RootCheck>("check");
    QTest::addColumn<QString>("message");
    // Letters, digits, blanks and a handful of signs are allowed; the row holds one of each kind
    // in use here.
    QTest::newRow("fine") << "/a b/D_P-N.1/@x[1](2)" << 6 * kGiB << RootCheck::Ok << "";
    QTest::newRow("windows form") << "D:\\DPN" << 6 * kGiB << RootCheck::Ok << "";
    QTest::newRow("empty") << "" << 6 * kGiB << RootCheck::Empty << "安装路径不能为空！";
    QTest::newRow("chinese") << "/安装" << 6 * kGiB << RootCheck::BadCharacters << "安装路径不支持中文或者特殊字符！";
    QTest::newRow("number sign") << "/a#b" << 6 * kGiB << RootCheck::BadCharacters
                                 << "安装路径不支持中文或者特殊字符！";
    // The limit itself is enough: exactly 5 GiB passes. The next row is 10 MiB below it, 5110 of
    // 5120 MiB or about 4.99 GiB, and is refused.
    QTest::newRow("exactly 5 GiB") << "/DPN" << 5 * kGiB << RootCheck::Ok << "";
    QTest::newRow("4.99 GiB") << "/DPN" << 5 * kGiB - 10 * 1024 * 1024 << RootCheck::DiskTooSmall
                              << "安装路径的磁盘空间不足！";
    QTest::newRow("disk not asked") << "/DPN" << qint64(-1) << RootCheck::DiskCheckFailed
                                    << "安装路径的磁盘空间检查出错！";
}

// The free space is asked about the root itself. Any other path gets -2, which is no size, so the
// rows expected to pass would fail if the check asked about, say, the folder above.
void TestSetrovaCore::rootChecks() {
    QFETCH(QString, root);
    QFETCH(qint64, free);
    const InstallPathRules::RootCheck check =
        InstallPathRules::checkInstallRoot(root, [&](const QString &path) { return path == root ? free : -2; });
    QTEST(check, "check");
    QTEST(InstallPathRules::message(check), "message");
}

void TestSetrovaCore::programFolder() {
    QCOMPARE(InstallPathRules::programFolder(QStringLiteral("/data/DPN")), QStringLiteral("/data/DPN/KXshouyou"));
    // At the root no second slash may appear: the result is /KXshouyou and not //KXshouyou.
    QCOMPARE(InstallPathRules::programFolder(QStringLiteral("/")), QStringLiteral("/KXshouyou"));
    QCOMPARE(InstallPathRules::programFolder(QStringLiteral("/data/")), QStringLiteral("/data/KXshouyou"));
    // On this machine the default root is the roomiest drive of the system root.
    const QString root = InstallPathRules::defaultInstallRoot();
    QCOMPARE(root, win::driveRoot(QLatin1Char('C')) + QStringLiteral("/DPN"));
}

// Only the JSON value true counts as success; 1 and the text "true" do not. After a success,
// missing texts or a data part that is no object still give a game, with an empty name and icon.
void TestSetrovaCore::lookupReplies_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::newRow("game") << QByteArray(R"({"success":true,"data":{"name":"王者","icon":"http://h/i.png"}})") << true
                          << "王者"
                          << "http://h/i.png";
    QTest::newRow("missing texts") << QByteArray(R"({"success":true,"data":{}})") << true << ""
                                   << "";
    QTest::newRow("no data object") << QByteArray(R"({"success":true,"data":[1]})") << true << ""
                                    << "";
    QTest::newRow("success as a number") << QByteArray(R"({"success":1,"data":{"name":"x"}})") << false << ""
                                         << "";
    QTest::newRow("success as text") << QByteArray(R"({"success":"true","data":{"name":"x"}})") << false << ""
                                     << "";
    QTest::newRow("refusal") << QByteArray(R"({"success":false,"msg":"unknown channel"})") << false << ""
                             << "";
    QTest::newRow("not JSON") << QByteArray("<html>502</html>") << false << ""
                              << "";
    QTest::newRow("an array") << QByteArray("[true]") << false << ""
                              << "";
}

void TestSetrovaCore::lookupReplies() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, found);
    const std::optional<ChannelGame> game = ChannelGameLookupText::parseReply(reply);
    QCOMPARE(bool(game), found);
    // The texts are compared only when a game was found; the rows without one carry empty texts as
    // fillers.
    if (game) {
        QTEST(game->name, "name");
        QTEST(game->iconUrl, "icon");
    }
}

void TestSetrovaCore::iconFiles_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("file");
    QTest::newRow("png") << "http://h/icons/a.png"
                         << "/t/kx_icon.png";
    QTest::newRow("jpg") << "http://h/a.b/c.jpg"
                         << "/t/kx_icon.jpg";
    QTest::newRow("no dot") << "http://localhost/icon"
                            << "/t/kx_icon";
    QTest::newRow("query after the dot") << "http://h/a.png?size=90"
                                         << "/t/kx_icon.png";
    QTest::newRow("IP address host, no extension") << "http://127.0.0.1:18080/icons/g"
                                                   << "/t/kx_icon";
    QTest::newRow("IP address host") << "https://10.0.0.1/g.jpeg"
                                     << "/t/kx_icon.jpeg";
    QTest::newRow("dot in an earlier segment") << "http://h/a.x/../../evil"
                                               << "/t/kx_icon";
    // An extension with a sign in it, or with nine letters as in the next row, gives an empty
    // path, and the icon is then not fetched.
    QTest::newRow("extension that is no plain one") << "http://h/a.p-g"
                                                    << "";
    QTest::newRow("long extension") << "http://h/a.abcdefghi"
                                    << "";
}

// Only http and https addresses with a host are accepted, so an icon entry cannot make the
// installer open a local file or use another protocol.
void TestSetrovaCore::iconRequests_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("request"); // the address the download asks for
    QTest::newRow("http") << "http://h/icons/a.png" << true << "http://h/icons/a.png";
    QTest::newRow("http with port and query")
        << "http://127.0.0.1:8080/i?s=90" << true << "http://127.0.0.1:8080/i?s=90";
    QTest::newRow("https") << "https://cdn.example/a.png" << true << "https://cdn.example/a.png";
    // The scheme may be written in capitals and comes out in small letters; the port is kept.
    QTest::newRow("https with port") << "HTTPS://cdn.example:8443/a.png" << true << "https://cdn.example:8443/a.png";
    QTest::newRow("ftp") << "ftp://h/a.png" << false << "";
    QTest::newRow("file") << "file:///etc/passwd" << false << "";
    QTest::newRow("no host") << "http:///a.png" << false << "";
}

void TestSetrovaCore::iconRequests() {
    QFETCH(QString, url);
    QFETCH(bool, accepted);
    win::HttpRequest request;
    QCOMPARE(ChannelGameLookupText::iconRequest(url, &request), accepted);
    if (accepted)
        QTEST(request.url(), "request");
}

// The folder is passed in, so the test needs no real temporary folder.
void TestSetrovaCore::iconFiles() {
    QFETCH(QString, url);
    QTEST(ChannelGameLookupText::iconFilePath(QStringLiteral("/t"), url), "file");
}

void TestSetrovaCore::lookupRequest() {
    const QByteArray key = "KxLocalCatalog16";
    // The sign is the hex MD5 of the id followed directly by the key. The order matters: key first
    // would give another sum.
    QCOMPARE(ChannelGameLookupText::requestPath("77", key),
             QStringLiteral("/api.php?c=channel&m=getChannelGameInfo&key=77&sign=") +
                 QCryptographicHash::hash("77" + key, QCryptographicHash::Md5).toHex());
    // Signed over the raw id; in the query it cannot add a parameter.
    QCOMPARE(ChannelGameLookupText::requestPath("a&b=c d", key),
             QStringLiteral("/api.php?c=channel&m=getChannelGameInfo&key=a%26b%3Dc%20d&sign=") +
                 QCryptographicHash::hash("a&b=c d" + key, QCryptographicHash::Md5).toHex());
}

// Runs the lookup against a real local service, one channel per outcome: 77 finds name and icon,
// 78 has an icon that is not there, 80 an icon without extension, 81 one whose extension makes no
// file name. 79 is in no entry.
void TestSetrovaCore::lookupAgainstService() {
    QTemporaryDir files;
    QJsonObject game{{"id", "9"},
                     {"name", "一二三四五六七八九十十一"},
                     {"icon", "http://{host}/icons/g.png"},
                     {"package_name", "com.kestrix.demo"},
                     {"channel", "77"}};
    // The variants copy the first game and change only icon and channel, so they share its name.
    QJsonObject broken = game;
    broken.insert("icon", "http://{host}/icons/none.png");
    broken.insert("channel", "78");
    QJsonObject plain = game;
    plain.insert("icon", "http://{host}/icons/g");
    plain.insert("channel", "80");
    QJsonObject unnamed = game;
    unnamed.insert("icon", "http://{host}/icons/g.p-g");
    unnamed.insert("channel", "81");
    QFile catalogue(files.filePath(QStringLiteral("catalogue.json")));
    QVERIFY(catalogue.open(QIODevice::WriteOnly));
    catalogue.write(QJsonDocument(QJsonObject{{"games", QJsonArray{game, broken, plain, unnamed}}}).toJson());
    catalogue.close();
    QDir().mkpath(files.filePath(QStringLiteral("icons")));
    const QByteArray icon = TestArchives::png(90, 90, 0xFF00FF00);
    // g.p-g exists on the service as well. That no request for it arrives is therefore the
    // lookup's own decision and not a failed download.
    for (const char *name : {"icons/g.png", "icons/g", "icons/g.p-g"}) {
        QFile iconFile(files.filePath(QLatin1String(name)));
        QVERIFY(iconFile.open(QIODevice::WriteOnly));
        iconFile.write(icon);
    }

    LocalService service(files.path(), m_root->deploymentIni());
    QVERIFY(service.start());
    // The lookup takes the service's address from the root's settings, so it is entered once the
    // service is running and before the first lookup.
    m_root->setServiceHost(service.host());

    // Someone's link at the icon's name in the shared temporary folder.
    const QString saved = win::shellFolder(win::ShellFolder::Temp) + QStringLiteral("/kx_icon.png");
    const QString photo = m_dir->filePath(QStringLiteral("documents/photo.png"));
    QVERIFY(writeFile(photo, "a user's photo"));
    // The link leads to a file of the user's; saving the icon through it would overwrite the
    // photo.
    QVERIFY(QFile::link(photo, saved));

    QList<QByteArray> names;
    QStringList icons;
    // The receivers refer to the two lists, which are cleared between the runs to count the calls
    // of each.
    const ChannelGameLookup::Receiver receiver{[&](const QByteArray &n) { names << n; },
                                               [&](const QString &p) { icons << p; }};
    QCOMPARE(ChannelGameLookup("77", receiver).run(), 0);
    // The full twelve characters arrive: the lookup does not shorten the name, the window does.
    QCOMPARE(names, QList<QByteArray>{QByteArray("一二三四五六七八九十十一")});
    QCOMPARE(icons, QStringList{saved});
    QCOMPARE(readFile(saved), icon);
    // The icon replaced the link and was not written through it, so the photo below is unchanged.
    QVERIFY(!QFileInfo(saved).isSymLink());
    QCOMPARE(readFile(photo), QByteArray("a user's photo"));

    const QVector<QJsonObject> asked = service.requestsTo(QStringLiteral("/api.php"));
    QCOMPARE(asked.size(), 1);
    const QByteArray sign = QCryptographicHash::hash("77KxLocalCatalog16", QCryptographicHash::Md5).toHex();
    QCOMPARE(asked.first().value("query").toString(),
             QStringLiteral("c=channel&m=getChannelGameInfo&key=77&sign=") + QString::fromLatin1(sign));
    const QJsonObject headers = asked.first().value("headers").toObject();
    QCOMPARE(headers.value("User-Agent").toString(), QString::fromLatin1(ChannelGameLookup::userAgent()));
    QVERIFY(!headers.contains("Cookie"));
    QCOMPARE(service.requestsTo(QStringLiteral("/icons/g.png")).size(), 1);

    // An icon that is not there: the name still arrives, no icon.
    names.clear();
    icons.clear();
    // The result is 1 although the name was delivered: it reports whether everything worked, not
    // whether a game was found.
    QCOMPARE(ChannelGameLookup("78", receiver).run(), 1);
    QCOMPARE(names.size(), 1);
    QVERIFY(icons.isEmpty());
    // An address of an IP host without extension gives kx_icon; one whose extension makes no
    // plain file name is not even fetched.
    names.clear();
    icons.clear();
    QCOMPARE(ChannelGameLookup("80", receiver).run(), 0);
    QCOMPARE(icons, QStringList{win::shellFolder(win::ShellFolder::Temp) + QStringLiteral("/kx_icon")});
    QCOMPARE(ChannelGameLookup("81", receiver).run(), 1);
    // Both runs since the last clear, 80 and 81, gave a name, but only 80 gave an icon.
    QCOMPARE(names.size(), 2);
    QCOMPARE(icons.size(), 1);
    QCOMPARE(service.requestsTo(QStringLiteral("/icons/g.p-g")).size(), 0);
    // A channel the service does not know, and no channel at all (no request).
    names.clear();
    QCOMPARE(ChannelGameLookup("79", receiver).run(), 1);
    service.clearLog();
    // No channel is no failure, so the result is 0. The log was cleared just before, so the check
    // below covers this run alone.
    QCOMPARE(ChannelGameLookup("", receiver).run(), 0);
    QVERIFY(names.isEmpty());
    QVERIFY(service.requests().isEmpty());
}

// The name is passed on before the icon is fetched: a stall in the reply gives no name, a stall in
// the icon still gives one.
void TestSetrovaCore::stalledLookupGivesUp_data() {
    QTest::addColumn<QString>("stalledPath");
    QTest::addColumn<int>("namesFound");
    QTest::newRow("reply") << QStringLiteral("/api.php") << 0;
    QTest::newRow("icon") << QStringLiteral("/icons/g.png") << 1;
}

void TestSetrovaCore::stalledLookupGivesUp() {
    // A service that sends a few bytes and then nothing, without closing: the lookup ends.
    QFETCH(QString, stalledPath);
    QFETCH(int, namesFound);
    QTemporaryDir files;
    const QJsonObject game{{"id", "9"}, {"name", "demo"}, {"icon", "http://{host}/icons/g.png"}, {"channel", "77"}};
    QFile catalogue(files.filePath(QStringLiteral("catalogue.json")));
    QVERIFY(catalogue.open(QIODevice::WriteOnly));
    catalogue.write(QJsonDocument(QJsonObject{{"games", QJsonArray{game}}}).toJson());
    catalogue.close();
    QVERIFY(writeFile(files.filePath(QStringLiteral("icons/g.png")), TestArchives::png(90, 90, 0xFF00FF00)));
    LocalService service(files.path(), m_root->deploymentIni());
    QVERIFY(service.start());
    m_root->setServiceHost(service.host());
    // Five bytes are sent before the silence, so the connection works and an answer has begun;
    // only the time limit can end the wait.
    LocalService::Fault stall;
    stall.stallAfter = 5;
    stall.count = 1;
    QVERIFY(service.setFault(stalledPath, stall));

    QList<QByteArray> names;
    QStringList icons;
    ChannelGameLookup lookup("77", {[&](const QByteArray &n) { names << n; }, [&](const QString &p) { icons << p; }});
    // Set before run(), and short to keep the test quick.
    lookup.setTimeLimit(1000);
    QCOMPARE(lookup.run(), 1);
    QCOMPARE(names.size(), namesFound);
    QVERIFY(icons.isEmpty());
    // One request only: the lookup gives up after the stall and does not try again.
    QCOMPARE(service.requestsTo(stalledPath).size(), 1);
}

// A first install and a later run, each with a link to an existing file and with one that leads
// nowhere.
void TestSetrovaCore::channelFileLinks_data() {
    QTest::addColumn<bool>("freshInstall");
    QTest::addColumn<bool>("dangling");
    QTest::newRow("install, link to a database") << true << false;
    QTest::newRow("install, dangling link") << true << true;
    QTest::newRow("second run, link to a database") << false << false;
    QTest::newRow("second run, dangling link") << false << true;
}

// A link planted in channel.dat's place is replaced by the channel file; what it leads to
// stays as it was, and a dangling one makes no file.
void TestSetrovaCore::channelFileLinks() {
    QFETCH(bool, freshInstall);
    QFETCH(bool, dangling);
    const QString outside = m_dir->filePath(QStringLiteral("outside/empty.db"));
    QDir().mkpath(QFileInfo(outside).absolutePath());
    // The file is empty, which SQLite would accept as a new database. Writing through the link
    // would therefore work and fill it, and the last check would see that.
    if (!dangling)
        QVERIFY(writeFile(outside, {}));
    const QString db = m_dir->filePath(QStringLiteral("KXshouyou/channel.dat"));
    QDir().mkpath(QFileInfo(db).absolutePath());
    QVERIFY(QFile::link(outside, db));

    QVERIFY(WriteChannelFile(db, "77", freshInstall));
    QVERIFY(!QFileInfo(db).isSymLink());
    QCOMPARE(column(db, "SELECT channel FROM channel"), QStringList{QStringLiteral("77")});
    // A later run makes no source table, so the query fails and column() gives its error marker.
    QCOMPARE(column(db, "SELECT source FROM source"),
             freshInstall ? QStringList{QStringLiteral("77")} : QStringList{QStringLiteral("<error>")});
    if (dangling)
        QVERIFY(!QFileInfo::exists(outside));
    else
        QCOMPARE(readFile(outside), QByteArray());
}

// KX and Uninstall read channel.dat and take its queue: through a link they neither read nor
// delete anything.
void TestSetrovaCore::channelFileReaderIgnoresLinks() {
    const QString outside = m_dir->filePath(QStringLiteral("outside/other.db"));
    QDir().mkpath(QFileInfo(outside).absolutePath());
    // A proper channel file with an id in it, so the link is the only reason for the reader to
    // refuse.
    QVERIFY(WriteChannelFile(outside, "5", true));
    const QString db = m_dir->filePath(QStringLiteral("KXshouyou/channel.dat"));
    QDir().mkpath(QFileInfo(db).absolutePath());
    QVERIFY(QFile::link(outside, db));

    ChannelFile reader(db);
    std::string source;
    QVERIFY(!reader.readSource(source));
    std::vector<std::string> ids;
    QVERIFY(!reader.takeChannels(ids));
    QVERIFY(ids.empty());
    // The queue behind the link still holds its id: nothing was taken from it.
    QCOMPARE(column(outside, "SELECT channel FROM channel"), QStringList{QStringLiteral("5")});
}

void TestSetrovaCore::payloadCopyReplacesLinks_data() {
    QTest::addColumn<bool>("dangling");
    QTest::newRow("link to a document") << false;
    QTest::newRow("dangling link") << true;
}

// A link planted at the archive's name in the temporary folder: the install goes on with the
// archive in the link's place; the document it led to is left alone.
void TestSetrovaCore::payloadCopyReplacesLinks() {
    QFETCH(bool, dangling);
    const QString payload = m_dir->filePath(QStringLiteral("payload.7z"));
    QVERIFY(writeSmallPayload(payload));
    const QString document = m_dir->filePath(QStringLiteral("documents/letter.txt"));
    QDir().mkpath(QFileInfo(document).absolutePath());
    if (!dangling)
        QVERIFY(writeFile(document, "a user's letter"));
    // The first argument is where the link leads, the second the link itself, which stands exactly
    // where the worker puts its copy.
    QVERIFY(QFile::link(document, InstallWorker::archivePath()));

    InstallOptions options;
    options.installRoot = m_dir->filePath(QStringLiteral("D/DPN"));
    // The two links are not part of this test, so the install is kept to what it needs.
    options.desktopLink = false;
    options.quickLaunchLink = false;
    options.channelId = "77";
    options.payload = payload;
    RecordingHost host;
    // run() returns 0 for success, while the window is told to close with 1: the two numbers
    // follow different rules.
    QCOMPARE(InstallWorker(options, host).run(), 0);
    QCOMPARE(host.notices, QStringList());
    QCOMPARE(host.closedWith, QList<int>{1});
    QCOMPARE(readFile(options.installRoot + QStringLiteral("/KXshouyou/readme.txt")), QByteArray("installed"));
    QVERIFY(!QFileInfo(InstallWorker::archivePath()).isSymLink());
    // The link's place now holds a full copy of the payload, byte for byte.
    QCOMPARE(readFile(InstallWorker::archivePath()), readFile(payload));
    if (dangling)
        QVERIFY(!QFileInfo::exists(document));
    else
        QCOMPARE(readFile(document), QByteArray("a user's letter"));
    // Nothing half-written stays beside it.
    QCOMPARE(QDir(win::shellFolder(win::ShellFolder::Temp))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("vorn.7z")});
}

// The first two rows fail while copying and share a notice; the broken payload gets as far as
// unpacking and has its own.
void TestSetrovaCore::failedInstallSaysSo_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("notice");
    QTest::newRow("payload missing") << "missing"
                                     << "复制安装包到临时目录失败！";
    QTest::newRow("temporary folder full") << "full"
                                           << "复制安装包到临时目录失败！";
    QTest::newRow("payload broken") << "broken"
                                    << "释放资源文件失败！";
}

// Whatever stops the install, the last page then says that the install failed.
void TestSetrovaCore::failedInstallSaysSo() {
    QFETCH(QString, fault);
    QFETCH(QString, notice);
    const QString payload = m_dir->filePath(QStringLiteral("payload.7z"));
    // A missing payload is simply never written. The other faults start from a good one, so each
    // row has a single cause.
    if (fault != QLatin1String("missing"))
        QVERIFY(writeSmallPayload(payload));
    // Comes after the payload is written, which lies in the scratch folder and stays readable.
    if (fault == QLatin1String("full"))
        QVERIFY(blockTemporaryFolder());
    if (fault == QLatin1String("broken")) {
        QFile file(payload);
        // Cuts into the table of entries at the end of the 7z file, so the copy succeeds and
        // unpacking fails.
        QVERIFY(file.resize(file.size() - 40));
    }
    InstallOptions options;
    options.installRoot = m_dir->filePath(QStringLiteral("D/DPN"));
    options.payload = payload;
    RecordingHost host;
    QCOMPARE(InstallWorker(options, host).run(), 1);
    // Exactly one notice: the first failure ends the run, and no later step adds another.
    QCOMPARE(host.notices, QStringList{notice});
    QCOMPARE(host.overTexts, QStringList{QStringLiteral("安装失败！")});
    // After a failure the worker does not close the window, so the user can read the text.
    QVERIFY(host.closedWith.isEmpty());
    QVERIFY(!win::Registry().keyExists(win::Hive::LocalMachine, ProductUninstallKey));
}

// A downloaded installer alone, on a machine whose temporary folder takes nothing: it still
// reads the settings it carries, so its channel lookup and its usage events go out.
void TestSetrovaCore::loneInstallerWithAFullTemporaryFolder() {
    LocalService service(QString(), m_root->deploymentIni());
    QVERIFY(service.start());
    m_root->setServiceHost(service.host());
    const QString carried = m_dir->filePath(QStringLiteral("carried/deployment.ini"));
    // Copied only after the service's address was entered, so the carried settings name this
    // service.
    QVERIFY(writeFile(carried, readFile(m_root->deploymentIni())));
    // Cleared so that the settings checked below come from the carried copy and not from a file
    // this variable names.
    qunsetenv("KX_DEPLOYMENT_INI");
    const QString downloads = m_dir->filePath(QStringLiteral("downloads"));
    QVERIFY(QDir().mkpath(downloads));
    QVERIFY(blockTemporaryFolder());
    const QString temp = win::shellFolder(win::ShellFolder::Temp);

    UseCarriedDeploymentSettings(downloads, carried);
    // The settings file is chosen for the whole process. The guard undoes the choice even when a
    // failing check leaves the test early, so later tests read their own settings again.
    const auto settingsBack = qScopeGuard([] { win::DeploymentSettings::useFile({}); });
    // Shows that the carried file is in use before anything depends on it.
    QCOMPARE(win::DeploymentSettings::value(QStringLiteral("ServiceHost")), service.host());
    collectorStart(CollectorHost::Setrova);
    collectorSetSource("77");
    // No receivers and no look at the result: only the request in the service's log matters here.
    ChannelGameLookup("77", {}).run();
    InstallOptions options;
    options.installRoot = m_dir->filePath(QStringLiteral("D/DPN"));
    options.payload = m_dir->filePath(QStringLiteral("payload.7z"));
    QVERIFY(writeSmallPayload(options.payload));
    RecordingHost host;
    // The payload is good, so the blocked temporary folder is what makes this install fail.
    QCOMPARE(InstallWorker(options, host).run(), 1);
    // Stopped before the log is read, so the events are looked for once the collector is done.
    collectorStop();

    QCOMPARE(service.requestsTo(QStringLiteral("/api.php")).size(), 1);
    QStringList events;
    for (const QJsonObject &request : service.requestsTo(QStringLiteral("/pv")))
        events << QUrlQuery(request.value("query").toString()).queryItemValue(QStringLiteral("currevent"));
    // Only the failure event is demanded; on a mismatch the message lists the events that did
    // arrive.
    QVERIFY2(events.contains(QStringLiteral("install_fail")), qPrintable(events.join(QLatin1Char(' '))));
    // The obstacle is still in place: nothing removed it to make room for the settings or the
    // payload.
    QCOMPARE(readFile(temp), QByteArray("not a folder"));
}

// No window is created here, so a core application is enough; the PNG pictures are made with
// QImage, which needs no GUI application.
QTEST_GUILESS_MAIN(TestSetrovaCore)
#include "tst_SetrovaCore.moc"
