/*
 * Keeps a tree of keys with typed values, under two hive roots, in one SQLite database that
 * several processes can share. Construction opens the database, creates missing tables and checks
 * the pages; a damaged file is set aside and opening is tried once more. Operations pass ready(),
 * which drops the previous error, resolve the key path to a row id through keyId() and then work
 * on the rows under that id. Writers open a WriteTransaction before the lookup, so lookup and
 * change succeed or roll back together. A failed open leaves the connection null, and later calls
 * then return false or nothing while the open error stays readable.
 */
#include "Registry.h"

#include "DamagedDatabase.h"
#include "ReplacingSaveFile.h"
#include "SystemRoot.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <sqlite3.h>

namespace win {

namespace {

const int BusyTimeoutMs = 15000;

// One prepared statement; finalized on scope exit.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // m_rc holds the latest result, and once it is an error, bind() and next() do nothing more.
    // Binds can therefore be chained onto a step and checked once at the end.
    bool ok() const { return m_rc == SQLITE_OK || m_rc == SQLITE_ROW || m_rc == SQLITE_DONE; }
    Statement &bind(int i, qint64 v) {
        if (ok())
            m_rc = sqlite3_bind_int64(m_stmt, i, v);
        return *this;
    }
    Statement &bind(int i, const QString &v) {
        const QByteArray utf8 = v.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once; utf8 is gone when this method
        // returns.
        if (ok())
            m_rc = sqlite3_bind_text(m_stmt, i, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bindBlob(int i, const QByteArray &v) {
        // constData() is non-null even for an empty array, so an empty value binds as a
        // zero-length blob. A null pointer would bind NULL, which the data column refuses.
        if (ok())
            m_rc = sqlite3_bind_blob(m_stmt, i, v.constData(), v.size(), SQLITE_TRANSIENT);
        return *this;
    }
    // True while a row is available; check ok() afterwards for errors.
    bool next() {
        if (!ok())
            return false;
        m_rc = sqlite3_step(m_stmt);
        return m_rc == SQLITE_ROW;
    }
    // One step is enough for INSERT and DELETE: they return no rows and run to completion in it.
    bool exec() {
        next();
        return ok();
    }
    qint64 int64(int col) const { return sqlite3_column_int64(m_stmt, col); }
    QString text(int col) const {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col)),
                                 sqlite3_column_bytes(m_stmt, col));
    }
    QByteArray blob(int col) const {
        // SQLite owns this memory only until the next step or the finalize, hence the copy. A
        // zero-length blob comes back as a null pointer with size 0, which gives an empty array.
        const void *data = sqlite3_column_blob(m_stmt, col);
        return QByteArray(static_cast<const char *>(data), sqlite3_column_bytes(m_stmt, col));
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
    int m_rc;
};

// BEGIN IMMEDIATE takes the write lock up front, so two writers never deadlock on an upgrade;
// the busy timeout makes the second wait its turn. Rolls back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3 *db) : m_db(db) {
        m_begun = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteTransaction() {
        if (m_begun && !m_committed)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool begun() const { return m_begun; }
    bool commit() {
        // A failed COMMIT can leave the transaction open; m_committed then stays false and the
        // destructor rolls back.
        m_committed = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        return m_committed;
    }

private:
    sqlite3 *m_db;
    bool m_begun = false;
    bool m_committed = false;
};

// Runs at every open, so each statement has to tolerate what already exists. NOCASE makes "Path"
// and "PATH" the same name, but folds ASCII letters only. Generated ids start at 1, which leaves 0
// free as the parent of the roots and as keyId()'s "no key". Nothing ties a value row to its key
// row, so code that deletes keys must delete their values itself.
const char *const SchemaSql = "CREATE TABLE IF NOT EXISTS keys ("
                              " id INTEGER PRIMARY KEY,"
                              " hive INTEGER NOT NULL,"
                              " parent INTEGER NOT NULL," // 0 for a hive's root row
                              " name TEXT NOT NULL COLLATE NOCASE,"
                              " UNIQUE (hive, parent, name));"
                              "CREATE TABLE IF NOT EXISTS \"values\" ("
                              " key INTEGER NOT NULL,"
                              " name TEXT NOT NULL COLLATE NOCASE,"
                              " type INTEGER NOT NULL,"
                              " data BLOB NOT NULL,"
                              " PRIMARY KEY (key, name));"
                              "INSERT OR IGNORE INTO keys (hive, parent, name) VALUES (0, 0, ''), (1, 0, '');";

// Prefix for a statement that then selects from tree: it yields the id bound to ?1 and the ids of
// all its descendants, found through the parent links.
const char *const SubtreeSql = "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
                               "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) ";

// Empty parts are dropped, so "\A\\B\" gives A and B, and a key of nothing but backslashes gives
// an empty list, which stands for the hive root.
QStringList splitKey(const QString &key) {
    return key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

bool isStringType(RegType t) {
    return t == RegType::String || t == RegType::ExpandString || t == RegType::MultiString;
}

} // namespace

// A multi-string is passed in with one entry per line and stored with NUL between entries: "a\nb"
// becomes the three bytes a, NUL, b. No terminator is added for any type.
RegValue RegValue::fromString(const QString &s, RegType t) {
    RegValue v;
    v.type = t;
    if (t == RegType::MultiString) {
        QString joined = s;
        joined.replace(QLatin1Char('\n'), QChar(0));
        v.data = joined.toUtf8();
    } else {
        v.data = s.toUtf8();
    }
    return v;
}

RegValue RegValue::fromDWord(quint32 value) {
    RegValue v;
    v.type = RegType::DWord;
    v.data.resize(4);
    // The byte order is fixed, so 1 is stored as 01 00 00 00 whatever the host's order; toDWord()
    // relies on it.
    qToLittleEndian(value, v.data.data());
    return v;
}

QString RegValue::toString() const {
    switch (type) {
    case RegType::String:
    case RegType::ExpandString:
        return QString::fromUtf8(data);
    case RegType::MultiString:
        // The size is passed explicitly so that the conversion runs on past the NULs between
        // entries.
        return QString::fromUtf8(data.constData(), data.size()).replace(QChar(0), QLatin1Char('\n'));
    case RegType::DWord:
        return QString::number(toDWord());
    case RegType::QWord:
        return data.size() >= 8 ? QString::number(qFromLittleEndian<quint64>(data.constData())) : QString();
    default:
        return {};
    }
}

quint32 RegValue::toDWord() const {
    switch (type) {
    case RegType::DWord:
    case RegType::QWord:
        // A QWord gives its low 32 bits, since those come first in little-endian order:
        // 0x100000005 reads as 5. Data under four bytes reads as 0.
        return data.size() >= 4 ? qFromLittleEndian<quint32>(data.constData()) : 0;
    case RegType::String:
    case RegType::ExpandString:
        // Decimal only: " 42 " gives 42, while "0x10", "-1" and other text that does not parse
        // give 0.
        return QString::fromUtf8(data).trimmed().toUInt();
    default:
        return 0;
    }
}

Registry::Registry(const QString &databasePath) {
    const QString dir = QFileInfo(databasePath).absolutePath();
    // The result is not checked: if the folder is missing, opening the database fails below and
    // reports it.
    QDir().mkpath(dir);
    // The system root's own files: a link planted at one of their names is replaced, and
    // nothing is written where it pointed.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        // The suffixes are those SQLite gives its companion files, so this has to be done before
        // SQLite opens any of them.
        if (!removeLinkAt(databasePath + QLatin1String(suffix))) {
            openFailed(QStringLiteral("registry database %1 cannot replace a link at its name").arg(databasePath));
            return;
        }
    }
    // A damaged database would fail every start of every program: it is kept aside and a new
    // one begins, once; another process may have done so meanwhile.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Taken before the open, so that it describes the file that was tried and can be compared
        // with what is there afterwards.
        const DamagedDatabase::Identity found = DamagedDatabase::identityOf(databasePath);
        if (open(databasePath) != OpenResult::Damaged)
            return;
        QString error;
        const QString keptAs = DamagedDatabase::setAside(databasePath, found, &error);
        const DamagedDatabase::Identity now = DamagedDatabase::identityOf(databasePath);
        // Nothing was set aside and the same device and inode are still at the path, so another
        // attempt would meet the same damage. If the file is gone or is a different one, somebody
        // else has dealt with it and the next attempt opens what is there now.
        if (keptAs.isEmpty() && now.exists && now.device == found.device && now.inode == found.inode) {
            m_error += QStringLiteral("; ") + error;
            return;
        }
        if (!keptAs.isEmpty())
            qWarning("registry database %s is damaged; kept aside as %s, a new one begins", qPrintable(databasePath),
                     qPrintable(keptAs));
    }
}

Registry::OpenResult Registry::open(const QString &databasePath) {
    if (sqlite3_open_v2(databasePath.toUtf8().constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        openFailed(QStringLiteral("registry database %1 cannot be opened").arg(databasePath));
        return OpenResult::Failed;
    }
    // Set before the first statement, so that the schema transaction below already waits up to 15
    // seconds for another process's writer.
    sqlite3_busy_timeout(m_db, BusyTimeoutMs);
    // A file that is not a database (or a damaged one) fails here.
    const auto failedWith = [this, &databasePath](const QString &what, int code) {
        // This closes the connection, which is why the error code comes in as an argument, read
        // before the call.
        openFailed(what.arg(databasePath));
        return DamagedDatabase::isDamageCode(code) ? OpenResult::Damaged : OpenResult::Failed;
    };
    if (sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failedWith(QStringLiteral("registry database %1 cannot be used"), sqlite3_extended_errcode(m_db));
    // Failed only once the transaction and the check have let go of the connection.
    int schemaCode = SQLITE_OK;
    {
        WriteTransaction tx(m_db);
        // The code is read while tx is still alive, because the ROLLBACK in its destructor would
        // replace it. qMax lifts a 0 to SQLITE_ERROR, which is 1, so a failure cannot pass for
        // SQLITE_OK below.
        if (!tx.begun() || sqlite3_exec(m_db, SchemaSql, nullptr, nullptr, nullptr) != SQLITE_OK || !tx.commit())
            schemaCode = qMax(sqlite3_extended_errcode(m_db), int(SQLITE_ERROR));
    }
    if (schemaCode != SQLITE_OK)
        return failedWith(QStringLiteral("registry database %1 has no usable schema"), schemaCode);
    // A database of the right shape must also pass a quick check of its pages.
    bool pagesWhole;
    {
        // The inner scope finalizes the statement before openFailed() can run: sqlite3_close()
        // refuses to close a connection that still has one. Whole pages are answered with a single
        // row "ok", otherwise the rows describe the problems, so the first row decides.
        Statement check(m_db, "PRAGMA quick_check");
        pagesWhole = check.next() && check.text(0) == QLatin1String("ok");
    }
    if (!pagesWhole) {
        openFailed(QStringLiteral("registry database %1 is damaged").arg(databasePath));
        return OpenResult::Damaged;
    }
    // Drops the message of a damaged first attempt once the second has succeeded.
    m_error.clear();
    return OpenResult::Opened;
}

Registry::~Registry() {
    if (m_db)
        sqlite3_close(m_db);
}

QString Registry::defaultPath() {
    return systemRoot() + QStringLiteral("/registry.db");
}

bool Registry::isOpen() const {
    return m_db != nullptr;
}

QString Registry::lastError() const {
    return m_error;
}

void Registry::openFailed(const QString &what) {
    // Must come before the close, because fail() reads SQLite's message from the connection. The
    // null pointer set afterwards is what makes ready() refuse later calls.
    fail(what);
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
}

// Clearing the error here lets a caller tell two outcomes apart after a false or empty result: an
// empty lastError() means the key or value is not there, a filled one means the operation failed.
// On a closed registry the text is left alone, so the reason for the failed open remains.
bool Registry::ready() {
    if (!m_db)
        return false;
    m_error.clear();
    return true;
}

// Returns false so that callers can report and return in one statement. SQLite's message describes
// the latest call on the connection, so call this before running anything else on it.
bool Registry::fail(const QString &what) {
    if (m_db) {
        m_error = what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db));
    } else {
        m_error = what;
    }
    return false;
}

// The id of the key, 0 when it is missing (and not created) or on an error (see m_error).
// Creating callers hold a write transaction.
qint64 Registry::keyId(Hive hive, const QString &key, bool create) {
    // The walk starts at the hive's root row and looks up each part under the id found before it:
    // for "A\B", A under the root, then B under A's id. An empty key returns the root's own id.
    // This statement stays on its row until the function returns, which keeps one read snapshot
    // open for all lookups of the walk.
    Statement root(m_db, "SELECT id FROM keys WHERE hive = ?1 AND parent = 0");
    root.bind(1, static_cast<int>(hive));
    if (!root.next()) {
        fail(QStringLiteral("registry hive root is missing"));
        return 0;
    }
    qint64 id = root.int64(0);
    for (const QString &part : splitKey(key)) {
        Statement find(m_db, "SELECT id FROM keys WHERE hive = ?1 AND parent = ?2 AND name = ?3");
        find.bind(1, static_cast<int>(hive)).bind(2, id).bind(3, part);
        if (find.next()) {
            id = find.int64(0);
            continue;
        }
        // next() is false both for no row and for an error; only a clean "no row" may go on to
        // report the key missing or create it.
        if (!find.ok()) {
            fail(QStringLiteral("registry key lookup failed"));
            return 0;
        }
        if (!create)
            return 0;
        Statement insert(m_db, "INSERT INTO keys (hive, parent, name) VALUES (?1, ?2, ?3)");
        if (!insert.bind(1, static_cast<int>(hive)).bind(2, id).bind(3, part).exec()) {
            fail(QStringLiteral("registry key %1 cannot be created").arg(key));
            return 0;
        }
        // id is the table's INTEGER PRIMARY KEY and thus the rowid, so this is the new key's id
        // and the parent for the next part.
        id = sqlite3_last_insert_rowid(m_db);
    }
    return id;
}

// Missing parents are created too, and an existing key counts as success. The unnamed last
// argument is ignored, here and in the other operations, so every view sees the same tree.
bool Registry::createKey(Hive hive, const QString &key, int) {
    if (!ready())
        return false;
    WriteTransaction tx(m_db);
    if (!tx.begun())
        return fail(QStringLiteral("registry is busy"));
    if (keyId(hive, key, true) == 0)
        return false;
    return tx.commit() || fail(QStringLiteral("registry write failed"));
}

bool Registry::keyExists(Hive hive, const QString &key, int) {
    if (!ready())
        return false;
    return keyId(hive, key, false) != 0;
}

bool Registry::setValue(Hive hive, const QString &key, const QString &name, const RegValue &value, int) {
    if (!ready())
        return false;
    QByteArray data = value.data;
    // Callers coming from the Windows shape may count the terminator in.
    if (isStringType(value.type) && value.type != RegType::MultiString) {
        // "abc" followed by two NULs is stored as three bytes. Multi-strings are left out because
        // NUL separates their entries, and trimming would lose empty ones at the end.
        while (data.endsWith('\0'))
            data.chop(1);
    }
    WriteTransaction tx(m_db);
    if (!tx.begun())
        return fail(QStringLiteral("registry is busy"));
    // Creates the key if needed, inside the same transaction, so a value that cannot be written
    // does not leave a new empty key behind.
    const qint64 id = keyId(hive, key, true);
    if (id == 0)
        return false;
    // On a conflict only type and data change; the name keeps its first spelling, so writing
    // "PATH" over "Path" still lists "Path".
    Statement upsert(m_db, "INSERT INTO \"values\" (key, name, type, data) VALUES (?1, ?2, ?3, ?4) "
                           "ON CONFLICT (key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    if (!upsert.bind(1, id).bind(2, name).bind(3, static_cast<int>(value.type)).bindBlob(4, data).exec())
        return fail(QStringLiteral("registry value %1\\%2 cannot be written").arg(key, name));
    return tx.commit() || fail(QStringLiteral("registry write failed"));
}

std::optional<RegValue> Registry::value(Hive hive, const QString &key, const QString &name, int) {
    if (!ready())
        return std::nullopt;
    const qint64 id = keyId(hive, key, false);
    if (id == 0)
        return std::nullopt;
    Statement select(m_db, "SELECT type, data FROM \"values\" WHERE key = ?1 AND name = ?2");
    // No row leaves the error empty; only a failed statement sets it.
    if (!select.bind(1, id).bind(2, name).next()) {
        if (!select.ok())
            fail(QStringLiteral("registry value %1\\%2 cannot be read").arg(key, name));
        return std::nullopt;
    }
    RegValue v;
    v.type = static_cast<RegType>(select.int64(0));
    v.data = select.blob(1);
    return v;
}

bool Registry::deleteValue(Hive hive, const QString &key, const QString &name, int) {
    if (!ready())
        return false;
    WriteTransaction tx(m_db);
    if (!tx.begun())
        return fail(QStringLiteral("registry is busy"));
    const qint64 id = keyId(hive, key, false);
    if (id == 0)
        return false;
    Statement del(m_db, "DELETE FROM \"values\" WHERE key = ?1 AND name = ?2");
    if (!del.bind(1, id).bind(2, name).exec())
        return fail(QStringLiteral("registry value %1\\%2 cannot be deleted").arg(key, name));
    // No row matched: the value did not exist. Returning without a commit rolls back, and the
    // error stays empty.
    if (sqlite3_changes(m_db) == 0)
        return false;
    return tx.commit() || fail(QStringLiteral("registry write failed"));
}

bool Registry::deleteTree(Hive hive, const QString &key, int) {
    if (!ready())
        return false;
    // Without its root row, keyId() would fail for the whole hive until the next open inserts it
    // again.
    if (splitKey(key).isEmpty())
        return fail(QStringLiteral("a hive itself cannot be deleted"));
    WriteTransaction tx(m_db);
    if (!tx.begun())
        return fail(QStringLiteral("registry is busy"));
    const qint64 id = keyId(hive, key, false);
    if (id == 0)
        return false;
    const QByteArray values = QByteArray(SubtreeSql) + "DELETE FROM \"values\" WHERE key IN (SELECT id FROM tree)";
    const QByteArray keys = QByteArray(SubtreeSql) + "DELETE FROM keys WHERE id IN (SELECT id FROM tree)";
    Statement delValues(m_db, values.constData());
    Statement delKeys(m_db, keys.constData());
    // Values go first, because the subtree is found through the key rows. With the keys gone, only
    // the top id would be found and the values of its descendants would stay, to turn up under a
    // later key that is given the same id.
    if (!delValues.bind(1, id).exec() || !delKeys.bind(1, id).exec())
        return fail(QStringLiteral("registry key %1 cannot be deleted").arg(key));
    return tx.commit() || fail(QStringLiteral("registry write failed"));
}

// sql must take the key's id as ?1 and give the name in its first column. If reading fails
// halfway, the names read so far are returned and the error is set.
QStringList Registry::names(const char *sql, Hive hive, const QString &key) {
    QStringList names;
    if (!ready())
        return names;
    const qint64 id = keyId(hive, key, false);
    if (id == 0)
        return names;
    Statement select(m_db, sql);
    select.bind(1, id);
    while (select.next())
        names << select.text(0);
    if (!select.ok())
        fail(QStringLiteral("registry key %1 cannot be listed").arg(key));
    return names;
}

QStringList Registry::subKeys(Hive hive, const QString &key, int) {
    // The hive need not be named, as ids are unique across hives. The order follows the column's
    // NOCASE collation.
    return names("SELECT name FROM keys WHERE parent = ?1 ORDER BY name", hive, key);
}

QStringList Registry::valueNames(Hive hive, const QString &key, int) {
    return names("SELECT name FROM \"values\" WHERE key = ?1 ORDER BY name", hive, key);
}

QString Registry::stringValue(Hive hive, const QString &key, const QString &name, const QString &fallback, int view) {
    const std::optional<RegValue> v = value(hive, key, name, view);
    // The fallback stands in for a missing value or a failed read. A stored empty string, or a
    // type toString() has no text for, comes back empty instead.
    return v ? v->toString() : fallback;
}

bool Registry::setString(Hive hive, const QString &key, const QString &name, const QString &v, int view) {
    return setValue(hive, key, name, RegValue::fromString(v), view);
}

bool Registry::setDWord(Hive hive, const QString &key, const QString &name, quint32 v, int view) {
    return setValue(hive, key, name, RegValue::fromDWord(v), view);
}

} // namespace win
