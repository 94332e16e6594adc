#include "ChannelFileWriter.h"

#include <QFile>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// KX may be reading the file right now.
constexpr int kBusyTimeoutMs = 5000;

bool execute(sqlite3 *db, const char *sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The id goes in as a bound parameter, so no text of it can change the statement.
bool insert(sqlite3 *db, const char *sql, const QByteArray &id) {
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return false;
    const bool ok = sqlite3_bind_text(statement, 1, id.constData(), id.size(), SQLITE_TRANSIENT) == SQLITE_OK &&
                    sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    return ok;
}

} // namespace

bool WriteChannelFile(const QString &path, const QByteArray &channelId, bool freshInstall) {
    sqlite3 *db = nullptr;
    const QByteArray file = QFile::encodeName(path);
    // The file belongs to the program folder: a link in its place is replaced, never written
    // through, and one swapped in meanwhile makes the open fail.
    struct stat st;
    if (::lstat(file.constData(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(file.constData()) != 0)
        return false;
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    bool ok = true;
    if (freshInstall) {
        ok = execute(db, "CREATE TABLE IF NOT EXISTS `source` (`source` TEXT)") &&
             insert(db, "INSERT INTO `source` (`source`) VALUES (?1)", channelId);
    }
    ok = ok && execute(db, "CREATE TABLE IF NOT EXISTS `channel` (`ID` INTEGER PRIMARY KEY, `channel` TEXT UNIQUE)") &&
         insert(db, "INSERT INTO `channel` (`ID`, `channel`) VALUES (NULL, ?1)", channelId);
    sqlite3_close(db);
    return ok;
}
