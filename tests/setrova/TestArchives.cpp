/*
 * Writes zip and 7z archives through libarchive and encodes pictures as PNG bytes in memory. Both
 * archive writers share one routine: it takes the format as a function pointer, then adds the
 * entries in the order given, a header for each and content for files only. A failing format,
 * open, header, data or close step makes the result false, and a partly written archive may then
 * remain at the path.
 */
#include "TestArchives.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace TestArchives {

namespace {

bool write(const QString &path, const QVector<Entry> &entries, int (*setFormat)(archive *)) {
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
    if (setFormat(writer.get()) != ARCHIVE_OK ||
        archive_write_open_filename(writer.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return false;
    for (const Entry &e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), e.name.toUtf8().constData());
        switch (e.kind) {
        case Entry::File:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            // The header carries the size, so it must be set before the header is written.
            archive_entry_set_size(entry.get(), e.data.size());
            break;
        case Entry::Folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case Entry::Symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink_utf8(entry.get(), e.data.constData());
            break;
        }
        archive_entry_set_perm(entry.get(), e.kind == Entry::Folder ? 0755 : e.mode);
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
            return false;
        // A short write counts as a failure too.
        if (e.kind == Entry::File &&
            archive_write_data(writer.get(), e.data.constData(), size_t(e.data.size())) != la_ssize_t(e.data.size()))
            return false;
    }
    // Closing writes what is still pending, for 7z its table of entries, so a late error shows
    // only here; the deleter would swallow it.
    return archive_write_close(writer.get()) == ARCHIVE_OK;
}

} // namespace

bool writeZip(const QString &path, const QVector<Entry> &entries) {
    return write(path, entries, archive_write_set_format_zip);
}

bool write7z(const QString &path, const QVector<Entry> &entries) {
    // LZMA as a packer writes it, at its fastest level: payloads with whole programs in them
    // would otherwise take seconds of every test that packs one.
    return write(path, entries, [](archive *writer) {
        // The lambda captures nothing, so it converts to the plain function pointer write() takes.
        const int format = archive_write_set_format_7zip(writer);
        return format == ARCHIVE_OK ? archive_write_set_options(writer, "7zip:compression-level=1") : format;
    });
}

QByteArray png(int width, int height, quint32 argb) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(argb);
    return png(image);
}

QByteArray png(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace TestArchives
