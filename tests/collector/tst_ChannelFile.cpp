/*
 * Checks how `channel.dat`, an SQLite file, is read for the source and emptied of its queued
 * channel ids. `InstallerDb` writes the file as the other program would; the first tests then read
 * it with `ChannelFile` in this process, while the `host...` tests run a copied host program
 * beside the file and compare the lines it prints. `init` gives every test and data row a fresh
 * folder, so the file is absent until a test creates it.
 */
#include "ChannelFile.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <sqlite3.h>

#include <thread>

namespace {

// The installer's side of channel.dat, with the statements it creates the tables with.
class InstallerDb {
public:
    explicit InstallerDb(const QString &path) { sqlite3_open(path.toUtf8().constData(), &m_db); }
    ~InstallerDb() { sqlite3_close(m_db); }

    // No busy timeout is set on this connection, so a statement that meets a lock fails at once.
    bool exec(const QByteArray &sql) {
        return sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // Ids are UNIQUE, so `addChannel` fails for one still in the table and works again once it has
    // been taken.
    bool createTables() {
        return exec("CREATE TABLE IF NOT EXISTS `source` (`source` TEXT)") &&
               exec("CREATE TABLE IF NOT EXISTS `channel` (`ID` INTEGER PRIMARY KEY, `channel` TEXT UNIQUE)");
    }
    bool addChannel(const QByteArray &id) { return exec("INSERT INTO `channel` (`channel`) VALUES ('" + id + "')"); }
    // Gives -1 when the table can't be read: the statement then stays null, the step fails, and
    // finalizing null does nothing. A check for 0 rows thus can't pass on an error.
    int channelRows() {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT COUNT(*) FROM `channel`", -1, &stmt, nullptr);
        const int rows = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        return rows;
    }

private:
    sqlite3 *m_db = nullptr;
};

QString joined(const std::vector<std::string> &ids) {
    QStringList list;
    for (const std::string &id : ids)
        list << QString::fromStdString(id);
    return list.join(QLatin1Char('|'));
}

} // namespace

class ChannelFileTest : public QObject {
    Q_OBJECT

private slots:
    void init();

    void readSource_data();
    void readSource();
    void missingFileIsNotCreated();
    void takeChannelsEmptiesTheTable();
    void takeChannelsWaitsForAWriter();
    void takeChannelsKeepsRowsWhileLocked();

    void hostSourceIsCached();
    void hostSourceLooksAgainUntilFound();
    void hostTakesTheQueue();
    void hostReportsWithChannelSource();

private:
    QString dbPath() const { return m_dir->filePath(QStringLiteral("channel.dat")); }
    QString installHost();
    QStringList runHost(const QStringList &steps);

    std::unique_ptr<TestSystemRoot> m_root;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void ChannelFileTest::init() {
    m_root = std::make_unique<TestSystemRoot>();
    m_dir = std::make_unique<QTemporaryDir>();
}

// `found` tells an empty source from none: a row with empty text is found, an empty or missing
// table is not. Two rows give the first one, and 300 characters come back as 259.
void ChannelFileTest::readSource_data() {
    QTest::addColumn<QByteArrayList>("statements");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("source");
    const QByteArray table = "CREATE TABLE `source` (`source` TEXT)";
    QTest::newRow("one row") << QByteArrayList{table, "INSERT INTO `source` VALUES ('1234')"} << true
                             << QByteArray("1234");
    QTest::newRow("first of two") << QByteArrayList{table, "INSERT INTO `source` VALUES ('77')",
                                                    "INSERT INTO `source` VALUES ('88')"}
                                  << true << QByteArray("77");
    QTest::newRow("empty text") << QByteArrayList{table, "INSERT INTO `source` VALUES ('')"} << true << QByteArray();
    QTest::newRow("no row") << QByteArrayList{table} << false << QByteArray();
    QTest::newRow("no table") << QByteArrayList{"CREATE TABLE `other` (`x` TEXT)"} << false << QByteArray();
    QTest::newRow("long text") << QByteArrayList{table, "INSERT INTO `source` VALUES ('" + QByteArray(300, 's') + "')"}
                               << true << QByteArray(259, 's');
}

void ChannelFileTest::readSource() {
    QFETCH(QByteArrayList, statements);
    QFETCH(bool, found);
    QFETCH(QByteArray, source);
    {
        InstallerDb db(dbPath());
        for (const QByteArray &sql : statements)
            QVERIFY(db.exec(sql));
    }
    // No row expects this text, so a found source that isn't written shows, even where it should
    // be empty.
    std::string read = "untouched";
    ChannelFile file(dbPath());
    QCOMPARE(file.readSource(read), found);
    if (found)
        QCOMPARE(QByteArray::fromStdString(read), source);
    else
        QVERIFY(!file.error().isEmpty());
}

void ChannelFileTest::missingFileIsNotCreated() {
    ChannelFile file(dbPath());
    std::string source;
    QVERIFY(!file.readSource(source));
    // An old id in the list shows that a failed take clears it too.
    std::vector<std::string> ids{"stale"};
    QVERIFY(!file.takeChannels(ids));
    QVERIFY(ids.empty());
    QVERIFY(!QFile::exists(dbPath()));
}

// The count goes through the installer's own connection, so it sees the deletion only once that is
// committed. Taking from an empty table succeeds with no ids.
void ChannelFileTest::takeChannelsEmptiesTheTable() {
    InstallerDb db(dbPath());
    QVERIFY(db.createTables());
    QVERIFY(db.addChannel("77"));
    QVERIFY(db.addChannel("9001"));

    ChannelFile file(dbPath());
    std::vector<std::string> ids;
    QVERIFY(file.takeChannels(ids));
    QCOMPARE(joined(ids), QStringLiteral("77|9001"));
    QCOMPARE(db.channelRows(), 0);
    QVERIFY(file.takeChannels(ids));
    QVERIFY(ids.empty());
    // An id queued again later is taken again.
    QVERIFY(db.addChannel("77"));
    QVERIFY(file.takeChannels(ids));
    QCOMPARE(joined(ids), QStringLiteral("77"));
}

// BEGIN IMMEDIATE holds the write lock for about 300 ms while 88 is not yet committed. The take
// has to wait for the commit and then deliver both ids; reading early and deleting late would lose
// 88.
void ChannelFileTest::takeChannelsWaitsForAWriter() {
    InstallerDb installer(dbPath());
    QVERIFY(installer.createTables());
    QVERIFY(installer.addChannel("77"));
    // The installer is in the middle of queueing another id.
    QVERIFY(installer.exec("BEGIN IMMEDIATE"));
    QVERIFY(installer.addChannel("88"));
    std::thread finisher([&installer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        installer.exec("COMMIT");
    });

    std::vector<std::string> ids;
    const bool taken = ChannelFile(dbPath()).takeChannels(ids);
    // Joined before the checks: a failing QVERIFY returns from the function, and destroying a
    // thread that is still joinable ends the whole program.
    finisher.join();
    QVERIFY(taken);
    QCOMPARE(joined(ids), QStringLiteral("77|88"));
    QCOMPARE(installer.channelRows(), 0);
}

// The exclusive lock is held through the whole first take, so that one has to fail, with no ids
// and the row still there. The same `ChannelFile` then takes it once the lock is gone.
void ChannelFileTest::takeChannelsKeepsRowsWhileLocked() {
    InstallerDb installer(dbPath());
    QVERIFY(installer.createTables());
    QVERIFY(installer.addChannel("77"));
    QVERIFY(installer.exec("BEGIN EXCLUSIVE"));

    ChannelFile file(dbPath(), 100);
    std::vector<std::string> ids;
    QVERIFY(!file.takeChannels(ids));
    QVERIFY(ids.empty());
    QVERIFY(!file.error().isEmpty());

    QVERIFY(installer.exec("COMMIT"));
    QCOMPARE(installer.channelRows(), 1);
    QVERIFY(file.takeChannels(ids));
    QCOMPARE(joined(ids), QStringLiteral("77"));
}

// The host program's own folder holds channel.dat: a copy of the stand-in host lives there.
QString ChannelFileTest::installHost() {
    const QString host = m_dir->filePath(QStringLiteral("Host.exe"));
    // A copy and not a link: the host finds its folder through /proc/self/exe, which would lead a
    // link back to the original's folder. An empty path makes the start in `runHost` fail.
    if (!QFile::exists(host) && !QFile::copy(QStringLiteral(COLLECTOR_HOST_PATH), host))
        return {};
    return host;
}

// Returns the printed lines, or a single `host failed` line, which then shows in the comparison;
// the host's errors go straight to the test's own.
QStringList ChannelFileTest::runHost(const QStringList &steps) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(installHost(), steps);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {QStringLiteral("host failed: %1").arg(process.exitCode())};
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// `remove` deletes the file between the two questions in one process, so the second answer can
// only come from memory.
void ChannelFileTest::hostSourceIsCached() {
    {
        InstallerDb db(dbPath());
        QVERIFY(db.createTables());
        QVERIFY(db.exec("INSERT INTO `source` VALUES ('1234')"));
    }
    QCOMPARE(runHost({"source", "remove", "source"}), QStringList({"source:1234", "source:1234"}));
    QVERIFY(!QFile::exists(dbPath()));
}

// A missing file and a missing table both give an empty source with exit code 0, and asking
// doesn't create the file.
void ChannelFileTest::hostSourceLooksAgainUntilFound() {
    QCOMPARE(runHost({"source", "take"}), QStringList({"source:", "take:"}));
    QVERIFY(!QFile::exists(dbPath()));

    InstallerDb db(dbPath());
    QVERIFY(db.exec("CREATE TABLE `other` (`x` TEXT)"));
    QCOMPARE(runHost({"source"}), QStringList({"source:"}));
}

void ChannelFileTest::hostTakesTheQueue() {
    InstallerDb db(dbPath());
    QVERIFY(db.createTables());
    QVERIFY(db.addChannel("77"));
    QVERIFY(db.addChannel("78"));
    QCOMPARE(runHost({"take", "take"}), QStringList({"take:77|78", "take:"}));
    QCOMPARE(db.channelRows(), 0);
}

// `SourceData=N/A` names no source, so the reports have to carry the 5566 from `channel.dat`.
void ChannelFileTest::hostReportsWithChannelSource() {
    LocalService service;
    QVERIFY(service.start());
    m_root->setServiceHost(service.host());
    {
        InstallerDb db(dbPath());
        QVERIFY(db.createTables());
        QVERIFY(db.exec("INSERT INTO `source` VALUES ('5566')"));
    }
    QFile ini(m_dir->filePath(QStringLiteral("collect.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[CollectConfig]\nAppkey=321\nProductId=009\nSourceData=N/A\n");
    ini.close();

    // The host has ended by now, so both reports must have gone out before it stopped; it prints
    // nothing for this step.
    QCOMPARE(runHost({"report"}), QStringList());
    const QVector<QJsonObject> reports = service.requestsTo(QStringLiteral("/pv"));
    QCOMPARE(reports.size(), 2);
    const QStringList events{"client_start_success", "client_exit"};
    for (int i = 0; i < reports.size(); ++i) {
        const QUrlQuery query(reports[i].value(QStringLiteral("query")).toString());
        QCOMPARE(query.queryItemValue(QStringLiteral("appkey")), QStringLiteral("321"));
        QCOMPARE(query.queryItemValue(QStringLiteral("product")), QStringLiteral("009"));
        QCOMPARE(query.queryItemValue(QStringLiteral("source")), QStringLiteral("5566"));
        QCOMPARE(query.queryItemValue(QStringLiteral("ver")), QStringLiteral("1.0.691"));
        QCOMPARE(query.queryItemValue(QStringLiteral("currevent")), events[i]);
        QCOMPARE(query.queryItemValue(QStringLiteral("preevent")), i ? events[0] : QString());
        // The host passes -1 with both events, and 1 is what goes out.
        QCOMPARE(query.queryItemValue(QStringLiteral("ol")), QStringLiteral("1"));
    }
}

QTEST_GUILESS_MAIN(ChannelFileTest)
#include "tst_ChannelFile.moc"
