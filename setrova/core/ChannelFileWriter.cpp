#include "ChannelFileWriter.h"

#include <win/DamagedDatabase.h>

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

namespace {

// One pass over the file; the result code of the first statement that failed, SQLITE_OK when none.
int writeOnce(const QByteArray &file, const QByteArray &channelId, bool freshInstall) {
    sqlite3 *db = nullptr;
    // The file belongs to the program folder: a link in its place is replaced, never written
    // through, and one swapped in meanwhile makes the open fail.
    struct stat st;
    if (::lstat(file.constData(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(file.constData()) != 0)
        return SQLITE_CANTOPEN;
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        const int code = db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN;
        sqlite3_close(db);
        return code;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    bool ok = true;
    if (freshInstall) {
        ok = execute(db, "CREATE TABLE IF NOT EXISTS `source` (`source` TEXT)") &&
             insert(db, "INSERT INTO `source` (`source`) VALUES (?1)", channelId);
    }
    ok = ok && execute(db, "CREATE TABLE IF NOT EXISTS `channel` (`ID` INTEGER PRIMARY KEY, `channel` TEXT UNIQUE)") &&
         insert(db, "INSERT INTO `channel` (`ID`, `channel`) VALUES (NULL, ?1)", channelId);
    const int code = ok ? SQLITE_OK : qMax(sqlite3_extended_errcode(db), int(SQLITE_ERROR));
    sqlite3_close(db);
    return code;
}

} // namespace

bool WriteChannelFile(const QString &path, const QByteArray &channelId, bool freshInstall, QString *error) {
    const QByteArray file = QFile::encodeName(path);
    // A damaged file would drop this id and every later one: it is kept aside, once, and a new
    // one begins.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const win::DamagedDatabase::Identity found = win::DamagedDatabase::identityOf(path);
        const int code = writeOnce(file, channelId, freshInstall);
        if (code == SQLITE_OK)
            return true;
        // An id queued already is no failure of the file.
        if ((code & 0xff) == SQLITE_CONSTRAINT)
            return false;
        if (!win::DamagedDatabase::isDamageCode(code) || attempt > 0) {
            if (error)
                *error = QStringLiteral("cannot write the channel file %1: %2")
                             .arg(path, QString::fromUtf8(sqlite3_errstr(code)));
            return false;
        }
        QString why;
        const QString keptAs = win::DamagedDatabase::setAside(path, found, &why);
        if (keptAs.isEmpty() && win::DamagedDatabase::identityOf(path).inode == found.inode) {
            if (error)
                *error = why;
            return false;
        }
        if (!keptAs.isEmpty())
            qWarning("channel file %s is damaged; kept aside as %s, a new one begins", qPrintable(path),
                     qPrintable(keptAs));
    }
    return false;
}
