/*
 * Turns the carried payload into files on disk in two steps: SaveResourceToFile() copies it whole
 * to a real file, and ExtractPayload() walks that archive entry by entry. Each entry name passes
 * safeRelativeName(), then removeLinksOnTheWay(), and only then reaches the disk through mkpath()
 * or writeEntry(); the order matters, because the later steps rely on a name that stays below the
 * base. The first failure ends the walk.
 */
#include "PayloadArchive.h"

#include <win/ReplacingSaveFile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <sys/stat.h>

QString PayloadTarget(const QString &base, const QString &relativeName) {
    return base.endsWith(QLatin1Char('/')) ? base + relativeName : base + QLatin1Char('/') + relativeName;
}

bool SaveResourceToFile(const QString &filePath, const QString &resource) {
    QFile source(resource);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    win::ReplacingSaveFile target(filePath);
    if (!target.open())
        return false;
    char buffer[1 << 16];
    qint64 copied = 0;
    // A file of 150000 bytes arrives as 65536, 65536 and 18928, then 0 ends the loop. Returning
    // before commit() is what keeps the old file in place.
    for (;;) {
        const qint64 got = source.read(buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (!target.write(buffer, got))
            return false;
        copied += got;
    }
    // A stream (a pipe) has no size to compare with: all of it was read.
    return (source.isSequential() || copied == source.size()) && target.commit();
}

namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Lets callers set the text and return false in one statement; a null error drops the text.
bool fail(QString *error, const QString &text) {
    if (error)
        *error = text;
    return false;
}

// The entry's name as a relative path below the base, or empty when it would leave it.
QString safeRelativeName(const QString &raw) {
    QString name = raw;
    // Backslashes become separators first, so that "..\x" is split and its ".." step found.
    // "a\b//c" ends as "a/b/c"; "/a", "C:/a", "a/../b" and "./a" end as empty.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char(':')))
        return {};
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    for (const QString &part : parts) {
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return {};
    }
    return parts.join(QLatin1Char('/'));
}

// Every step of name below base that is a symbolic link is removed (its target stays as it
// is), so the entry is written into real folders and files of the install folder only.
bool removeLinksOnTheWay(const QString &base, const QString &name, QString *error) {
    QString path = base;
    // For "a/b/c" the steps are base/a, base/a/b and base/a/b/c; base itself is not looked at.
    for (const QString &part : name.split(QLatin1Char('/'))) {
        path = PayloadTarget(path, part);
        const QByteArray native = QFile::encodeName(path);
        struct stat st;
        // A step that lstat() cannot find ends the walk, as nothing can lie below it yet. stat()
        // would not do here: it describes the link's target instead of the link.
        if (::lstat(native.constData(), &st) != 0)
            return true;
        if (S_ISLNK(st.st_mode) && ::unlink(native.constData()) != 0)
            return fail(error, QStringLiteral("cannot replace the link %1").arg(path));
    }
    return true;
}

bool writeEntry(archive *reader, const QString &target, mode_t permissions, QString *error) {
    // An archive may list a file before its folder, or not list the folder at all.
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return fail(error, QStringLiteral("cannot create the folder of %1").arg(target));
    // QSaveFile writes beside the target and renames at commit(), so a return before that leaves
    // an existing file as it was.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, QStringLiteral("cannot create %1: %2").arg(target, file.errorString()));
    const void *block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int status = ARCHIVE_OK;
    while ((status = archive_read_data_block(reader, &block, &size, &offset)) == ARCHIVE_OK) {
        // Sparse blocks arrive with an offset past what was written: the gap is zeros.
        if (offset > file.pos() && !file.seek(offset))
            return fail(error, QStringLiteral("cannot write %1").arg(target));
        if (file.write(static_cast<const char *>(block), qint64(size)) != qint64(size))
            return fail(error, QStringLiteral("cannot write %1: %2").arg(target, file.errorString()));
    }
    // A warning while reading data also ends the loop and counts as a failure; only the headers
    // let one pass.
    if (status != ARCHIVE_EOF)
        return fail(error, QStringLiteral("%1: %2").arg(target, QString::fromLocal8Bit(archive_error_string(reader))));
    if (!file.commit())
        return fail(error, QStringLiteral("cannot write %1: %2").arg(target, file.errorString()));
    // The mask drops the setuid, setgid and sticky bits: octal 4755 becomes 755. With permissions
    // of 0 the file keeps the mode it was created with.
    if (permissions != 0)
        ::chmod(QFile::encodeName(target).constData(), permissions & 0777);
    return true;
}

} // namespace

bool ExtractPayload(const QString &archivePath, const QString &installRoot, QString *error) {
    // The deleter frees the reader on every return, which also closes the archive file.
    Reader reader(archive_read_new(), archive_read_free);
    archive_read_support_format_7zip(reader.get());
    archive_read_support_filter_all(reader.get());
    const QByteArray path = QFile::encodeName(archivePath);
    if (archive_read_open_filename(reader.get(), path.constData(), 1 << 16) != ARCHIVE_OK)
        return fail(error, QStringLiteral("cannot open %1: %2")
                               .arg(archivePath, QString::fromLocal8Bit(archive_error_string(reader.get()))));
    const QString base = QDir::cleanPath(QDir(installRoot).absolutePath());
    if (!QDir().mkpath(base))
        return fail(error, QStringLiteral("cannot create %1").arg(base));

    archive_entry *entry = nullptr;
    int status = ARCHIVE_OK;
    // A warning (a name the locale cannot show, say) still delivers the entry.
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
        const char *utf8 = archive_entry_pathname_utf8(entry);
        const QString raw = utf8 ? QString::fromUtf8(utf8) : QFile::decodeName(archive_entry_pathname(entry));
        const QString name = safeRelativeName(raw);
        if (name.isEmpty())
            return fail(error, QStringLiteral("the entry \"%1\" would leave the install folder").arg(raw));
        const QString target = PayloadTarget(base, name);
        if (!removeLinksOnTheWay(base, name, error))
            return false;
        switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
            if (!QDir().mkpath(target))
                return fail(error, QStringLiteral("cannot create %1").arg(target));
            break;
        case AE_IFREG:
            // A hard link can carry the regular file type too, so the type alone would not keep it
            // out.
            if (archive_entry_hardlink(entry))
                return fail(error, QStringLiteral("the entry \"%1\" is a link").arg(raw));
            if (!writeEntry(reader.get(), target, archive_entry_perm(entry), error))
                return false;
            break;
        default:
            return fail(error, QStringLiteral("the entry \"%1\" is neither a folder nor a file").arg(raw));
        }
    }
    // The loop also stops on a damaged or cut-off archive; only ARCHIVE_EOF shows that the last
    // entry was reached.
    if (status != ARCHIVE_EOF)
        return fail(error, QStringLiteral("%1: %2").arg(archivePath,
                                                        QString::fromLocal8Bit(archive_error_string(reader.get()))));
    return true;
}
