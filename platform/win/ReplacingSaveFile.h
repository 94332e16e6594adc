#pragma once
#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace win {

// Writes a file whole, as QSaveFile does: the content goes into a new file beside the name, made
// exclusively, which takes the name at commit(); until then the old file stays, and a crash
// leaves the old or the new one. A symbolic link at the name (in a shared folder anybody may
// have planted one) is replaced as itself and its target is never touched, unless the caller
// owns the folder and a user's link there is meant to be followed (FollowLink).
//
// The new file is named .<name>.kxsave-XXXXXX, a form nobody would give a file of their own, so
// that what a kill left half-way can be found and removed (removeUnfinished) without touching
// anything else; the writer holds a lock on it until commit() or the end, so that a save under
// way in another process is not taken for such a leftover. It gets the permissions of the file
// it replaces, or those of a new file.
class ReplacingSaveFile {
public:
    enum class LinkAtName { Replace, FollowLink };

    explicit ReplacingSaveFile(const QString &path, LinkAtName link = LinkAtName::Replace);
    ~ReplacingSaveFile();
    ReplacingSaveFile(const ReplacingSaveFile &) = delete;
    ReplacingSaveFile &operator=(const ReplacingSaveFile &) = delete;

    bool open();
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    // The new file's permissions; setPermissions changes them before the file takes the name.
    QFileDevice::Permissions permissions() const;
    bool setPermissions(QFileDevice::Permissions permissions);
    // Puts what was written so far on the disk, so that commit() has less to wait for.
    bool syncWritten();
    // Files that describe only the running session need no flush: a crash of the process still
    // leaves the old or the new content.
    void setFlushedToDisk(bool flushed) { m_flushToDisk = flushed; }
    // Flushed to disk (unless told otherwise), then renamed over the name. False when anything
    // before failed.
    bool commit();
    QString errorString() const { return m_error; }

    // Removes what saves of path killed half-way left beside it (beside the file its links lead
    // to with FollowLink); never another file, nor the new file of a save still under way. The
    // number removed.
    static int removeUnfinished(const QString &path, LinkAtName link = LinkAtName::Replace);

private:
    bool fail(const QString &error);
    void discard();

    QString m_path;
    QString m_finalPath;
    QString m_tempPath;
    int m_fd = -1;
    bool m_flushToDisk = true;
    QString m_error;
};

// Appends bytes to the file at path in one write (the lines of several processes never
// interleave), making the file when it is missing: the writer of logs that many programs share.
// As with ReplacingSaveFile, a link at the name is replaced and its target never written; so is
// anything else there that is no regular file (a FIFO, a socket, a device), which is never
// written nor waited on. A file that has reached rotateAt bytes (0: no limit) first moves to
// <path>.1, over the one moved there before. False, with the reason in error, when nothing was
// appended (a folder at the name, a folder that cannot be written).
bool appendToFile(const QString &path, const QByteArray &bytes, qint64 rotateAt = 0, QString *error = nullptr);

// Removes a symbolic link at path (never what it points at), for a writer that cannot replace its
// file whole (a database, a lock file) and opens it in place. False when a link stays there.
bool removeLinkAt(const QString &path);

} // namespace win
