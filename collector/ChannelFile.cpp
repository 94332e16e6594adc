/*
 * Reads the installer's SQLite file over a connection opened for each call and closed on return.
 * readSource only looks, while takeChannels reads and deletes inside one transaction. Failures
 * pass through fail(), which takes its message from the connection and so must run before that
 * connection is closed or used for another statement.
 */
#include "ChannelFile.h"

#include "CollectorText.h"

#include <sqlite3.h>

#include <memory>

namespace {

// sqlite3_close refuses to close a connection that still has unfinalized statements, so a Stmt
// must be declared after its Db and thus be destroyed before it.
struct DbCloser {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Null means the SQL did not compile, for instance because the table is missing; the reason stays
// on the connection for fail().
Stmt prepare(sqlite3 *db, const char *sql) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        return nullptr;
    return Stmt(stmt);
}

std::string columnText(sqlite3_stmt *stmt, int column) {
    // The text is fetched before its length because sqlite3_column_bytes then counts the converted
    // UTF-8 bytes. SQL NULL becomes an empty string.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column))) : std::string();
}

} // namespace

ChannelFile::ChannelFile(const QString &path, int busyTimeoutMs) : m_path(path), m_busyTimeoutMs(busyTimeoutMs) {}

sqlite3 *ChannelFile::open() {
    sqlite3 *db = nullptr;
    // No SQLITE_OPEN_CREATE: a missing file stays missing. A link in its place is no channel
    // file: reading deletes rows, which must never happen to a file the link leads to.
    if (sqlite3_open_v2(m_path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
        SQLITE_OK) {
        // A failed open normally still yields a handle that holds the error and has to be closed;
        // it is null only when memory ran out.
        fail(db, "cannot open");
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, m_busyTimeoutMs);
    return db;
}

void ChannelFile::fail(sqlite3 *db, const char *what) {
    m_error = QStringLiteral("%1: %2: %3")
                  .arg(m_path, QLatin1String(what),
                       db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory"));
}

bool ChannelFile::exec(sqlite3 *db, const char *sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    fail(db, sql);
    return false;
}

bool ChannelFile::readSource(std::string &source) {
    m_error.clear();
    const Db db(open());
    if (!db)
        return false;
    const Stmt stmt = prepare(db.get(), "SELECT `source` FROM `source` LIMIT 1");
    if (!stmt) {
        fail(db.get(), "no source table");
        return false;
    }
    if (sqlite3_step(stmt.get()) != SQLITE_ROW) {
        fail(db.get(), "no source row");
        return false;
    }
    // 259 bytes plus the terminator fill the 260-byte cache in channelSource exactly.
    source = limitedText(columnText(stmt.get(), 0), 259);
    return true;
}

bool ChannelFile::takeChannels(std::vector<std::string> &ids) {
    ids.clear();
    m_error.clear();
    const Db db(open());
    if (!db)
        return false;
    // IMMEDIATE takes the write lock up front: no row can slip in between reading and deleting.
    if (!exec(db.get(), "BEGIN IMMEDIATE"))
        return false;

    // Rows are gathered locally and reach ids only after COMMIT, so a caller never gets ids that
    // are still in the file.
    std::vector<sqlite3_int64> rowIds;
    std::vector<std::string> read;
    bool ok = false;
    if (const Stmt select = prepare(db.get(), "SELECT `ID`, `channel` FROM `channel`")) {
        int rc;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
            rowIds.push_back(sqlite3_column_int64(select.get(), 0));
            read.push_back(columnText(select.get(), 1));
        }
        // The loop also ends on an error; only SQLITE_DONE proves that the whole table was read.
        ok = rc == SQLITE_DONE;
    }
    if (ok) {
        const Stmt remove = prepare(db.get(), "DELETE FROM `channel` WHERE `ID` = ?");
        ok = remove != nullptr;
        for (size_t i = 0; ok && i < rowIds.size(); ++i) {
            sqlite3_bind_int64(remove.get(), 1, rowIds[i]);
            ok = sqlite3_step(remove.get()) == SQLITE_DONE;
            // A stepped statement must be reset before the next row id can be bound to it.
            sqlite3_reset(remove.get());
        }
    }
    if (!ok || !exec(db.get(), "COMMIT")) {
        // A failed COMMIT has already recorded its own error. Otherwise the message is taken here,
        // before ROLLBACK replaces it on the connection.
        if (m_error.isEmpty())
            fail(db.get(), "cannot take the channel rows");
        sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    ids = std::move(read);
    return true;
}
