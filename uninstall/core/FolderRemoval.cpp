/*
 * Deletes a folder tree without following symbolic links, sparing one optional entry.
 * RemoveFolderTree() notes that entry's identity, opens the folder and lets emptyFolder() recurse
 * through open descriptors, then removes the folder itself if nothing stayed.
 */
#include "FolderRemoval.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Device and inode identify the entry however its path is spelled; while valid is false nothing
// matches.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool valid = false;
    bool matches(const struct stat &st) const { return valid && st.st_dev == device && st.st_ino == inode; }
};

// Empties the folder open at fd (which it closes); false when something stayed.
bool emptyFolder(int fd, const FileId &keep) {
    // On success the stream owns fd, so closedir() closes it; only the failure path closes it
    // directly.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool emptied = true;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // A failure is recorded but the loop goes on, so as much as possible is removed.
            emptied = false;
            continue;
        }
        // A kept folder is skipped whole. The false result travels upwards, so its parents are not
        // removed either.
        if (keep.matches(st)) {
            emptied = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            const bool childEmptied = child >= 0 && emptyFolder(child, keep);
            if (!childEmptied || ::unlinkat(fd, name, AT_REMOVEDIR) != 0)
                emptied = false;
        } else if (::unlinkat(fd, name, 0) != 0) {
            emptied = false;
        }
    }
    ::closedir(dir);
    return emptied;
}

} // namespace

bool RemoveFolderTree(const QString &folder, const QString &keep) {
    const QByteArray path = QFile::encodeName(folder);
    if (path.isEmpty())
        return false;
    FileId kept;
    struct stat st;
    if (!keep.isEmpty() && ::lstat(QFile::encodeName(keep).constData(), &st) == 0)
        kept = FileId{st.st_dev, st.st_ino, true};
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A link in the folder's own place goes as a link; its target stays.
        if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode))
            return ::unlink(path.constData()) == 0;
        // A folder that is not there counts as removed.
        return ::lstat(path.constData(), &st) != 0;
    }
    if (!emptyFolder(fd, kept))
        return false;
    return ::rmdir(path.constData()) == 0;
}
