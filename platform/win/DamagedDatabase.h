#pragma once
#include <QString>

#include <sys/types.h>

namespace win {

// An SQLite file that cannot be read as a database is of no use to anybody: kept aside, so that
// a new one can begin at its name while the old content stays for whoever wants to mend it.
namespace DamagedDatabase {

// Which file a name held when it was looked at: what is set aside must be the file found
// damaged, never one that another process has made at the name since.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool exists = false;
};
Identity identityOf(const QString &path);

// Whether an SQLite result code says that the file is no database or a damaged one (not that it
// is busy, read-only or missing).
bool isDamageCode(int sqliteCode);

// Moves the database at path, found damaged as the file `found`, and its journal files to the
// first free name of <path>.broken, <path>.broken.2, ..., so that none kept before is lost. The
// name it was kept under, or empty (and *error) when it stays. Several processes may find the
// same file damaged at once: only one moves it, and the others find the name free or new.
QString setAside(const QString &path, const Identity &found, QString *error);

} // namespace DamagedDatabase

} // namespace win
