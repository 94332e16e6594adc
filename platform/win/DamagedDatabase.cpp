/*
 * Tells damage from other SQLite failures and renames a damaged file, with its journals, out of
 * the way. The caller takes the file's identity beforehand, and the move goes ahead only if the
 * name still holds that device and inode once the lock is won.
 */
#include "DamagedDatabase.h"

#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win::DamagedDatabase {

namespace {

// SQLite's files beside a database, which belong to it wherever it goes.
const char *const JournalSuffixes[] = {"-wal", "-shm", "-journal"};

// The check for an existing target and the rename are one step in the kernel; a taken name fails
// with EEXIST.
bool moveWithoutReplacing(const QByteArray &from, const QByteArray &to) {
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0;
}

} // namespace

// A link, a directory or a missing file leaves exists false, which setAside refuses.
Identity identityOf(const QString &path) {
    struct stat st;
    Identity identity;
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        identity.device = st.st_dev;
        identity.inode = st.st_ino;
        identity.exists = true;
    }
    return identity;
}

// Extended codes keep the primary one in the low byte: SQLITE_CORRUPT_VTAB, 267, gives 11,
// SQLITE_CORRUPT.
bool isDamageCode(int sqliteCode) {
    const int primary = sqliteCode & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

QString setAside(const QString &path, const Identity &found, QString *error) {
    const QByteArray native = QFile::encodeName(path);
    const auto failed = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("cannot keep the damaged database %1 aside: %2").arg(path, why);
        return QString();
    };
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    // One mover at a time; under the lock the name must still hold the file found damaged.
    struct stat opened;
    // The lock belongs to the inode, not the name. A process that waited here while another moved
    // the file still holds the old inode, so the name is looked up again.
    const bool ours = ::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 && found.exists &&
                      opened.st_dev == found.device && opened.st_ino == found.inode &&
                      identityOf(path).inode == found.inode && identityOf(path).device == found.device;
    QString keptAs;
    if (ours) {
        for (int copy = 1; copy < 1000 && keptAs.isEmpty(); ++copy) {
            const QString name =
                path + QStringLiteral(".broken") + (copy == 1 ? QString() : QStringLiteral(".%1").arg(copy));
            if (moveWithoutReplacing(native, QFile::encodeName(name)))
                keptAs = name;
            else if (errno != EEXIST)
                break;
        }
    }
    // Kept now, because the journal moves and close() below may overwrite errno.
    const int moveError = errno;
    if (!keptAs.isEmpty()) {
        // Its journals go with it: SQLite finds them again under the new name.
        for (const char *suffix : JournalSuffixes)
            moveWithoutReplacing(native + suffix, QFile::encodeName(keptAs) + suffix);
    }
    ::close(fd);
    if (!ours)
        return failed(QStringLiteral("another file has taken its name"));
    if (keptAs.isEmpty())
        return failed(QString::fromLocal8Bit(std::strerror(moveError)));
    return keptAs;
}

} // namespace win::DamagedDatabase
