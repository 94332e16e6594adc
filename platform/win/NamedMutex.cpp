#include "NamedMutex.h"

#include "ReplacingSaveFile.h"
#include "SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace win {

namespace {

// Names are case-sensitive and may hold any character; the file name keeps them apart.
QString mutexPath(const QString &name) {
    const QString dir = runDir() + QStringLiteral("/mutex");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(name)) + QStringLiteral(".lock");
}

int openLockFile(const QString &path, bool create) {
    int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    if (create)
        flags |= O_CREAT;
    int fd = -1;
    // A link planted at the name is no lock of ours: it is replaced (once), and nothing is made
    // where it points.
    for (int attempt = 0; attempt < 2; ++attempt) {
        do {
            fd = ::open(QFile::encodeName(path).constData(), flags, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != ELOOP || !create || !removeLinkAt(path))
            break;
    }
    return fd;
}

} // namespace

NamedMutex::NamedMutex(const QString &name) : m_path(mutexPath(name)) {}

NamedMutex::~NamedMutex() {
    unlock();
}

bool NamedMutex::tryLock() {
    return acquire(LOCK_EX | LOCK_NB);
}

bool NamedMutex::lock() {
    return acquire(LOCK_EX);
}

bool NamedMutex::acquire(int operation) {
    if (m_locked)
        return true;
    m_error.clear();
    m_fd = openLockFile(m_path, true);
    if (m_fd < 0) {
        m_error =
            QStringLiteral("mutex file %1 cannot be opened: %2").arg(m_path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    int rc;
    do {
        rc = ::flock(m_fd, operation);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno != EWOULDBLOCK)
            m_error = QStringLiteral("mutex file %1 cannot be locked: %2")
                          .arg(m_path, QString::fromLocal8Bit(strerror(errno)));
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_locked = true;
    return true;
}

void NamedMutex::unlock() {
    // The file stays: removing it would let a newcomer lock a fresh inode beside a holder.
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    m_fd = -1;
    m_locked = false;
}

bool NamedMutex::isHeld(const QString &name) {
    const int fd = openLockFile(mutexPath(name), false);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (free)
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return !free;
}

} // namespace win
