#include "ReplacingSaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace win {

namespace {

const QLatin1String UnfinishedMark(".kxsave-");
constexpr int SuffixLength = 6;

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The file a chain of links at path ends at, as QSaveFile follows them; path itself when it is
// no link or the chain does not end.
QString followLinks(const QString &path) {
    QFileInfo info(path);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth) {
        info.setFile(info.symLinkTarget());
        if (!info.isSymLink())
            return info.absoluteFilePath();
    }
    return path;
}

QString unfinishedName(const QString &target) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = QLatin1Char('.') + target + UnfinishedMark;
    for (int i = 0; i < SuffixLength; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return name;
}

// Whether fileName is one of the writer's unfinished files for a file named target.
bool isUnfinishedName(const QString &fileName, const QString &target) {
    const QString prefix = QLatin1Char('.') + target + UnfinishedMark;
    if (target.isEmpty() || fileName.size() != prefix.size() + SuffixLength || !fileName.startsWith(prefix))
        return false;
    for (int i = prefix.size(); i < fileName.size(); ++i) {
        const QChar c = fileName.at(i);
        if (c.unicode() > 0x7f || !c.isLetterOrNumber())
            return false;
    }
    return true;
}

const std::pair<QFileDevice::Permission, mode_t> PermissionBits[] = {
    {QFileDevice::ReadOwner, S_IRUSR}, {QFileDevice::WriteOwner, S_IWUSR}, {QFileDevice::ExeOwner, S_IXUSR},
    {QFileDevice::ReadGroup, S_IRGRP}, {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
    {QFileDevice::ReadOther, S_IROTH}, {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH}};

mode_t modeOf(QFileDevice::Permissions p) {
    mode_t mode = 0;
    for (const auto &bit : PermissionBits) {
        if (p.testFlag(bit.first))
            mode |= bit.second;
    }
    return mode;
}

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether fd is the file that has the name path now.
bool hasName(int fd, const QByteArray &path) {
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && sameFile(opened, named);
}

// A writer holds a lock on its new file until the file has its name or is gone; one whose lock
// can be taken was left by a writer that ended half-way. Only a lock taken says so: where locks
// fail (a network folder without them) nothing counts as left.
bool takeWriterLock(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// Removes the unfinished file at path when no live writer holds it.
bool removeIfAbandoned(const QByteArray &path) {
    int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Only a file of ours: a link or anything else under such a name stays. Checked again under
    // the lock: the writer may have given it its name meanwhile.
    const bool removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && takeWriterLock(fd) && hasName(fd, path) &&
                         ::unlink(path.constData()) == 0;
    ::close(fd);
    return removed;
}

// The regular file at path, opened to append; -1 when there is none. Never follows a link nor
// waits for a FIFO's reader: what is no regular file at the name is taken away (it holds no
// content of anybody's) and a new file made.
int openRegularForAppending(const QByteArray &path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat named;
        if (::lstat(path.constData(), &named) == 0 && !S_ISREG(named.st_mode)) {
            if (S_ISDIR(named.st_mode)) {
                errno = EISDIR;
                return -1;
            }
            if (::unlink(path.constData()) != 0 && errno != ENOENT)
                return -1;
        }
        const int fd = ::open(path.constData(),
                              O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
        if (fd < 0 && errno != ELOOP && errno != ENXIO && errno != EEXIST)
            return -1;
        struct stat opened;
        if (fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode))
            return fd;
        // Something else took the name between the look and the open: looked at again.
        if (fd >= 0)
            ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

} // namespace

ReplacingSaveFile::ReplacingSaveFile(const QString &path, LinkAtName link)
    : m_path(path), m_finalPath(link == LinkAtName::FollowLink ? followLinks(path) : path) {}

ReplacingSaveFile::~ReplacingSaveFile() {
    discard();
}

bool ReplacingSaveFile::open() {
    m_error.clear();
    discard();
    const QFileInfo target(m_finalPath);
    if (target.fileName().isEmpty())
        return fail(QStringLiteral("%1 names no file").arg(m_path));
    const QString folder = target.absolutePath();
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_tempPath = folder + QLatin1Char('/') + unfinishedName(target.fileName());
        // 0666 less the umask, as a new file of any writer gets.
        const QByteArray native = QFile::encodeName(m_tempPath);
        m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
        if (m_fd < 0)
            continue;
        // Held from here on, so that removeUnfinished() leaves it. Until the lock is taken a
        // remover may take the file for a killed writer's: then it is gone, and another name is tried.
        if ((::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) || !hasName(m_fd, native)) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    if (m_fd < 0) {
        const QString error = systemError();
        m_tempPath.clear();
        return fail(QStringLiteral("cannot create a file beside %1: %2").arg(m_path, error));
    }
    // A file replaced keeps its permissions; a link replaced lends none of its target's.
    struct stat old;
    if (::lstat(QFile::encodeName(m_finalPath).constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(m_fd, old.st_mode & 07777);
    return true;
}

bool ReplacingSaveFile::write(const char *data, qint64 size) {
    if (!m_error.isEmpty())
        return false;
    if (m_fd < 0)
        return fail(QStringLiteral("%1 is not open").arg(m_path));
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return fail(QStringLiteral("cannot write %1: %2").arg(m_path, systemError()));
        data += written;
        size -= written;
    }
    return true;
}

bool ReplacingSaveFile::setPermissions(QFileDevice::Permissions permissions) {
    if (m_fd < 0)
        return fail(QStringLiteral("%1 is not open").arg(m_path));
    if (::fchmod(m_fd, modeOf(permissions)) != 0)
        return fail(QStringLiteral("cannot set the permissions of %1: %2").arg(m_path, systemError()));
    return true;
}

QFileDevice::Permissions ReplacingSaveFile::permissions() const {
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return {};
    QFileDevice::Permissions permissions;
    for (const auto &bit : PermissionBits) {
        if (st.st_mode & bit.second)
            permissions |= bit.first;
    }
    return permissions;
}

bool ReplacingSaveFile::syncWritten() {
    return m_error.isEmpty() && m_fd >= 0 && ::fdatasync(m_fd) == 0;
}

bool ReplacingSaveFile::commit() {
    if (!m_error.isEmpty())
        return false;
    if (m_fd < 0)
        return fail(QStringLiteral("%1 is not open").arg(m_path));
    if (m_flushToDisk && ::fdatasync(m_fd) != 0)
        return fail(QStringLiteral("cannot write %1: %2").arg(m_path, systemError()));
    // The lock goes with the file's last descriptor: a second one keeps it until the file has its
    // name, while closing the first still reports a write that failed late.
    const int held = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0)
        return fail(QStringLiteral("cannot write %1: %2").arg(m_path, systemError()));
    const int fd = std::exchange(m_fd, held);
    if (::close(fd) != 0)
        return fail(QStringLiteral("cannot write %1: %2").arg(m_path, systemError()));
    // rename() replaces whatever has the name, a link as the link itself.
    if (std::rename(QFile::encodeName(m_tempPath).constData(), QFile::encodeName(m_finalPath).constData()) != 0)
        return fail(QStringLiteral("cannot replace %1: %2").arg(m_path, systemError()));
    m_tempPath.clear();
    ::close(std::exchange(m_fd, -1));
    return true;
}

bool ReplacingSaveFile::fail(const QString &error) {
    m_error = error;
    discard();
    return false;
}

void ReplacingSaveFile::discard() {
    // Removed while still held: no remover takes the name for a killed writer's meanwhile.
    if (!m_tempPath.isEmpty()) {
        ::unlink(QFile::encodeName(m_tempPath).constData());
        m_tempPath.clear();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

int ReplacingSaveFile::removeUnfinished(const QString &path, LinkAtName link) {
    const QFileInfo target(link == LinkAtName::FollowLink ? followLinks(path) : path);
    if (target.fileName().isEmpty())
        return 0;
    const QDir folder(target.absolutePath());
    int removed = 0;
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (isUnfinishedName(name, target.fileName()) && removeIfAbandoned(QFile::encodeName(folder.filePath(name))))
            ++removed;
    }
    return removed;
}

bool appendToFile(const QString &path, const QByteArray &bytes, qint64 rotateAt, QString *error) {
    const QByteArray native = QFile::encodeName(path);
    const auto failed = [&](const char *what) {
        if (error)
            *error = QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(what), path, systemError());
        return false;
    };
    int fd = openRegularForAppending(native);
    if (fd < 0)
        return failed("open");
    struct stat st;
    if (rotateAt > 0 && ::fstat(fd, &st) == 0 && st.st_size >= rotateAt && hasName(fd, native) &&
        ::rename(native.constData(), (native + ".1").constData()) == 0) {
        ::close(fd);
        fd = openRegularForAppending(native);
        if (fd < 0)
            return failed("open");
    }
    ssize_t written;
    do {
        written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    } while (written < 0 && errno == EINTR);
    const bool whole = written == bytes.size();
    if (!whole)
        failed("append to");
    ::close(fd);
    return whole;
}

bool removeLinkAt(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return true;
    return ::unlink(native.constData()) == 0 || errno == ENOENT;
}

} // namespace win
