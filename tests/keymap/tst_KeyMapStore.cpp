// The key-map database: schema, per-game rows, bound values, failures.
#include "KeyMapStore.h"
#include "TestDatabase.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>
#include <QtTest>
#include <memory>

namespace {
const QString kGame = QStringLiteral("com.example.game");
// A second game in the same database, to show that work on one leaves the other's rows alone.
const QString kOther = QStringLiteral("com.example.other");
// The order matters: hasMappingWithAnyOneTable() uses the index here to choose which save to call.
const QStringList kTables{"keymap_resolution", "keymap_directionpad", "keymap_shoot", "keymap_tap"};

// Fills every table for a game.
void fillAll(KeyMapStore &store) {
    // These values are repeated as the expected results in rowsOfOneGameAreItsOwn(), so both
    // places have to change together.
    store.saveResolution(1280, 800, 16);
    store.saveShoot(QPoint(601, 361), QPoint(994, 506), 78, 188);
    store.saveDirectionPad(QPoint(162, 466), 188);
    store.replaceTaps({{"J", QPoint(128, 80)}, {"Space", QPoint(5, 6)}});
}
} // namespace

class tst_KeyMapStore : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString dbPath() const { return m_dir->path() + "/keymap.db"; }

    // Reads the file by its path and not through the store under test. A row comes back as one
    // string with its columns joined by "|".
    QStringList rows(const QString &table, const QString &columns) const {
        return TestDatabase::rows(dbPath(), table, columns);
    }

private slots:
    // A new folder for each test and data row, so each starts without a database.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        qputenv("KX_SYSTEM_ROOT", m_dir->path().toLocal8Bit());
    }
    void cleanup() { m_dir.reset(); }

    // SQLite keeps the statements' text, with "CREATE TABLE" for "create table IF NOT EXISTS".
    void schemaIsCreatedAsWritten() {
        {
            KeyMapStore store(kGame, dbPath());
            QVERIFY(store.isOpen());
            // Opening a store that is already open must succeed again.
            QVERIFY(store.open());
            // Tables without rows are not a mapping.
            QVERIFY(!store.hasMapping());
        }
        // The filter drops SQLite's own entries, such as the sequence table that autoincrement
        // brings. The statements are compared as text, so even a changed blank in one of them
        // fails here.
        QCOMPARE(rows("sqlite_master", "name, sql").filter(QRegularExpression("^keymap_")),
                 QStringList({"keymap_resolution|CREATE TABLE keymap_resolution (packageName char[64] "
                              "primary key, X_Pixel int, Y_Pixel int, Depth int)",
                              "keymap_directionpad|CREATE TABLE keymap_directionpad (packageName "
                              "char[64] primary key,center_x int,center_y int,d_size int)",
                              "keymap_shoot|CREATE TABLE keymap_shoot (packageName char[64] primary "
                              "key,cross_x int,cross_y int,fire_x int,fire_y int,cross_size int,fire_size int)",
                              "keymap_tap|CREATE TABLE keymap_tap (tap_id integer PRIMARY KEY "
                              "autoincrement,tap_key char[10],center_x int,center_y int,packageName char[64])"}));
    }

    void reopeningKeepsEverything() {
        {
            KeyMapStore store(kGame, dbPath());
            fillAll(store);
        }
        // Includes the tap ids and the schema text, so a second opening that rebuilt a table or
        // wrote rows again would show.
        const QStringList before = rows("keymap_tap", "*") + rows("keymap_shoot", "*") + rows("sqlite_master", "sql");
        {
            KeyMapStore store(kGame, dbPath());
            QVERIFY(store.isOpen());
            QVERIFY(store.hasMapping());
        }
        QCOMPARE(rows("keymap_tap", "*") + rows("keymap_shoot", "*") + rows("sqlite_master", "sql"), before);
    }

    void rowsOfOneGameAreItsOwn_data() {
        QTest::addColumn<QString>("package");
        QTest::newRow("plain") << kGame;
        QTest::newRow("quote") << "com.o'neil.game";
        // Pasted into a statement, this name would end the string and drop a table. The count of
        // four tables at the end of the test would then be wrong.
        QTest::newRow("injection") << "x'; drop table keymap_tap; --";
        QTest::newRow("double quote and percent") << "a\"b%c_d";
        // A quote and both LIKE wildcards, to be taken as plain characters.
        QTest::newRow("like pattern") << "%";
        // Used as a pattern instead of a value, "%" would match the other game's rows, and
        // hasMapping() would be true before anything was saved.
        QTest::newRow("non-ascii") << "游戏.测试";
        // An empty name is a key like the others here and gets rows of its own.
        QTest::newRow("empty") << "";
    }
    void rowsOfOneGameAreItsOwn() {
        QFETCH(QString, package);
        {
            KeyMapStore other(kOther, dbPath());
            fillAll(other);
        }
        KeyMapStore store(package, dbPath());
        // The other game's rows are already there and must not count for this one.
        QVERIFY(!store.hasMapping());
        fillAll(store);
        QVERIFY(store.hasMapping());

        int w = 0, h = 0, d = 0;
        QVERIFY(store.loadResolution(w, h, d));
        QCOMPARE(QList<int>({w, h, d}), QList<int>({1280, 800, 16}));
        QPoint cross, fire;
        // Maps the cross size to the fire size, so sizes 78 and 188 come back as {78: 188}.
        QMap<int, int> sizes;
        store.loadShoot(cross, fire, sizes);
        QCOMPARE(cross, QPoint(601, 361));
        QCOMPARE(fire, QPoint(994, 506));
        QCOMPARE(sizes, (QMap<int, int>{{78, 188}}));
        // Maps the size of the pad to its centre.
        QMap<int, QPoint> pads;
        store.loadDirectionPad(pads);
        QCOMPARE(pads, (QMap<int, QPoint>{{188, QPoint(162, 466)}}));
        QMap<QString, QPoint> taps;
        store.loadTaps(taps);
        QCOMPARE(taps, (QMap<QString, QPoint>{{"J", QPoint(128, 80)}, {"Space", QPoint(5, 6)}}));

        store.deleteAll();
        QVERIFY(!store.hasMapping());
        KeyMapStore other(kOther, dbPath());
        QVERIFY(other.hasMapping());
        // Two rows, both of the other game: its taps J and Space outlive deleteAll().
        QCOMPARE(rows("keymap_tap", "packageName"), QStringList({kOther, kOther}));
        QCOMPARE(rows("keymap_resolution", "packageName"), QStringList({kOther}));
        QCOMPARE(rows("sqlite_master", "name").filter(QRegularExpression("^keymap_")).size(), 4);
    }

    void hostileTapKeysAreStoredExactly() {
        KeyMapStore store(kGame, dbPath());
        const QMap<QString, QPoint> taps{
            {"A'); delete from keymap_tap; --", QPoint(1, 1)}, {"\"", QPoint(2, 2)}, {"%", QPoint(3, 3)}};
        store.replaceTaps(taps);
        QMap<QString, QPoint> loaded;
        store.loadTaps(loaded);
        QCOMPARE(loaded, taps);
        // Removes the key "%" alone; a match by pattern would empty the table.
        store.deleteTap("%");
        loaded.clear();
        store.loadTaps(loaded);
        // QMap sorts its keys, and the quote comes before the letter A.
        QCOMPARE(loaded.keys(), QStringList({"\"", "A'); delete from keymap_tap; --"}));
    }

    void savesUpdateTheOneRow() {
        KeyMapStore store(kGame, dbPath());
        store.saveResolution(960, 600, 0);
        // The package name is the primary key, so a second plain insert would be refused. The save
        // has to change the existing row, which then reads 1440, 900, 32.
        store.saveResolution(1440, 900, 32);
        store.saveShoot(QPoint(1, 2), QPoint(3, 4), 78, 188);
        store.saveShoot(QPoint(5, 6), QPoint(7, 8), 100, 200);
        store.saveDirectionPad(QPoint(1, 1), 188);
        // The size changes along with the place, and there is still one row: the game identifies
        // it, not the size.
        store.saveDirectionPad(QPoint(9, 9), 90);
        QCOMPARE(rows("keymap_resolution", "*"), QStringList({kGame + "|1440|900|32"}));
        QCOMPARE(rows("keymap_shoot", "*"), QStringList({kGame + "|5|6|7|8|100|200"}));
        QCOMPARE(rows("keymap_directionpad", "*"), QStringList({kGame + "|9|9|90"}));
    }

    void hasMappingWithAnyOneTable_data() {
        QTest::addColumn<int>("table");
        for (int i = 0; i < kTables.size(); ++i)
            QTest::newRow(qPrintable(kTables[i])) << i;
    }
    void hasMappingWithAnyOneTable() {
        QFETCH(int, table);
        KeyMapStore store(kGame, dbPath());
        switch (table) {
        case 0:
            store.saveResolution(1, 2, 3);
            break;
        case 1:
            // Zeros and default points are saved on purpose: a mapping exists because a row does,
            // whatever its values.
            store.saveDirectionPad(QPoint(), 0);
            break;
        case 2:
            store.saveShoot(QPoint(), QPoint(), 0, 0);
            break;
        // Index 3, keymap_tap.
        default:
            store.replaceTaps({{"A", QPoint()}});
            break;
        }
        QVERIFY(store.hasMapping());
        // The chosen table has one row and the others none, so a save must not touch its
        // neighbours.
        for (int i = 0; i < kTables.size(); ++i)
            QCOMPARE(rows(kTables[i], "packageName").size(), i == table ? 1 : 0);
    }

    void replaceTapsOnePlaceOneKey() {
        KeyMapStore store(kGame, dbPath());
        store.replaceTaps({{"A", QPoint(10, 10)}, {"C", QPoint(50, 50)}});
        // A place holds one key and a key has one place. B takes (10,10) from A, then Z takes it
        // from B; C leaves (50,50) for (60,60). C and Z remain.
        store.replaceTaps({{"B", QPoint(10, 10)}, {"Z", QPoint(10, 10)}, {"C", QPoint(60, 60)}});
        QCOMPARE(rows("keymap_tap", "tap_key, center_x, center_y"), QStringList({"C|60|60", "Z|10|10"}));
        const QStringList before = rows("keymap_tap", "*");
        // An empty map replaces nothing; it does not clear the table.
        store.replaceTaps({});
        QCOMPARE(rows("keymap_tap", "*"), before);
    }

    void loadTapsOrdersByKeyLastRowWins() {
        { KeyMapStore store(kGame, dbPath()); }
        {
            // Rows are inserted past the store, because replaceTaps() would not leave two rows for
            // the same key.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "write");
            db.setDatabaseName(dbPath());
            QVERIFY(db.open());
            QSqlQuery q(db);
            for (const char *row : {"'Z',1,1", "'A',2,2", "'M',3,3", "'A',4,4"})
                QVERIFY(q.exec(QString("insert into keymap_tap (tap_key, center_x, center_y, packageName) "
                                       "values (%1, '%2')")
                                   .arg(row, kGame)));
        }
        // Comes after the block, since the connection and its query must be gone before the name
        // is removed.
        QSqlDatabase::removeDatabase("write");
        KeyMapStore store(kGame, dbPath());
        QMap<QString, QPoint> taps;
        store.loadTaps(taps);
        // The rows went in as Z, A, M, A. The map sorts the keys, and the later A, at (4,4),
        // overwrites the one at (2,2).
        QCOMPARE(taps.keys(), QStringList({"A", "M", "Z"}));
        QCOMPARE(taps["A"], QPoint(4, 4));
    }

    void deleteOperationsTouchTheirTable() {
        KeyMapStore store(kGame, dbPath());
        fillAll(store);
        store.deleteShoot();
        QVERIFY(rows("keymap_shoot", "*").isEmpty());
        store.deleteDirectionPad();
        QVERIFY(rows("keymap_directionpad", "*").isEmpty());
        store.deleteTap("J");
        QCOMPARE(rows("keymap_tap", "tap_key"), QStringList({"Space"}));
        // The resolution row stays, since none of the deletions above was meant for it.
        QCOMPARE(rows("keymap_resolution", "packageName"), QStringList({kGame}));
    }

    void transactionCommitsTogether() {
        KeyMapStore store(kGame, dbPath());
        store.beginTransaction();
        fillAll(store);
        // rows() does not go through the store's connection, so it sees committed data and still
        // finds the table empty here.
        QVERIFY(rows("keymap_tap", "*").isEmpty()); // not visible before the commit
        store.commit();
        QCOMPARE(rows("keymap_tap", "*").size(), 2);
    }

    void unusableDatabaseIsLeftAlone() {
        // 4096 bytes of 'x' do not begin like an SQLite file, so its statements fail though the
        // file can be opened.
        const QByteArray garbage(4096, 'x');
        {
            QFile f(dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(garbage);
        }
        KeyMapStore store(kGame, dbPath());
        QVERIFY(!store.isOpen());
        QVERIFY(!store.hasMapping());
        store.saveResolution(1, 2, 3); // the count fails: nothing is tried, nothing is logged
        // QtTest fails the test if an announced message does not come, so these must precede the
        // call. One tap gives three: both deletes and the insert are tried although the one before
        // failed.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^delete1 J failed! error : .+"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^delete2 J failed! error : .+"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^insert J failed! error : .+"));
        store.replaceTaps({{"J", QPoint(1, 1)}});
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^select resolution failed! error : .+"));
        int w = 7, h = 8, d = 9;
        QVERIFY(!store.loadResolution(w, h, d));
        // A failed load leaves the caller's variables as they were: 7, 8, 9 and not zeros.
        QCOMPARE(QList<int>({w, h, d}), QList<int>({7, 8, 9}));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^select shoot failed! error : .+"));
        QPoint cross(1, 1), fire(2, 2);
        QMap<int, int> sizes;
        store.loadShoot(cross, fire, sizes);
        QCOMPARE(cross, QPoint(1, 1));
        QVERIFY(sizes.isEmpty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^select tap failed! error : .+"));
        QMap<QString, QPoint> taps;
        store.loadTaps(taps);
        QVERIFY(taps.isEmpty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^del tap failed! error : .+"));
        store.deleteTap("J");
        // Must return quietly on a file it cannot use; the comparison below shows that it did not
        // replace or cut it.
        store.deleteAll();
        QFile f(dbPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), garbage);
    }

    // The hall's log puts the file and line of each message beside its text.
    void warningsNameTheirFileAndLine() {
        {
            QFile f(dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        KeyMapStore store(kGame, dbPath());
        // Static because the handler is a plain function pointer, so its lambda cannot capture
        // locals. Both are therefore cleared before use.
        static QString file;
        static int line = 0;
        file.clear();
        line = 0;
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &context, const QString &) {
                file = QString::fromUtf8(context.file);
                line = context.line;
            });
        store.deleteTap("J");
        // Put back before the checks, so that a failure is reported through QtTest's own handler
        // again.
        qInstallMessageHandler(previous);
        // Qt fills in the file and line in debug builds; a release build needs
        // QT_MESSAGELOGCONTEXT defined for the same result.
        QVERIFY2(file.endsWith("KeyMapStore.cpp"), qPrintable(file));
        QVERIFY(line > 0);
    }

    void folderThatCannotHoldTheFile() {
        // SQLite creates a missing database file but not the folders above it, so the store stays
        // closed and reports no mapping.
        KeyMapStore store(kGame, m_dir->path() + "/missing/folder/keymap.db");
        QVERIFY(!store.isOpen());
        QVERIFY(!store.hasMapping());
    }
};

QTEST_GUILESS_MAIN(tst_KeyMapStore)
#include "tst_KeyMapStore.moc"
