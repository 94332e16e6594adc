/*
 * Unpacks a zip into a hash of file contents with libarchive and serves them by name. open() reads
 * the file and passes its bytes to fromData(), which fills a new object entry by entry and gives
 * it out only once the end of the archive is reached. Both storing and looking up run the name
 * through normalized(), so the two must stay in step. Archives that open() loads go into a
 * process-wide cache guarded by a mutex.
 */
#include "SkinArchive.h"

#include <QFile>
#include <QMutex>

#include <archive.h>
#include <archive_entry.h>

namespace skin {

namespace {

// Entries above this size are refused: a skin is a few images, never a payload.
constexpr la_int64_t kMaxEntryBytes = 64 * 1024 * 1024;

// Gives the form used as hash key: "\Images\Bg.PNG" and "images/bg.png" both become
// "images/bg.png".
QString normalized(const QString &name) {
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (n.startsWith(QLatin1Char('/')))
        n.remove(0, 1);
    return n.toLower();
}

} // namespace

std::shared_ptr<const SkinArchive> SkinArchive::open(const QString &path, QString *error) {
    static QMutex lock;
    static QHash<QString, std::shared_ptr<const SkinArchive>> cache;
    // Held through reading and unpacking too, so of two threads asking for the same path the
    // second waits and then finds the cached object.
    QMutexLocker locker(&lock);
    if (const auto it = cache.constFind(path); it != cache.constEnd())
        return *it;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the skin %1: %2").arg(path, file.errorString());
        return nullptr;
    }
    auto archive = fromData(file.readAll(), error);
    if (!archive) {
        *error = QStringLiteral("skin %1: %2").arg(path, *error);
        return nullptr;
    }
    // Failures have returned by now, so a path that failed is read afresh at the next call.
    cache.insert(path, archive);
    return archive;
}

std::shared_ptr<const SkinArchive> SkinArchive::fromData(const QByteArray &zip, QString *error) {
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_memory(reader.get(), zip.constData(), size_t(zip.size())) != ARCHIVE_OK) {
        *error = QString::fromLocal8Bit(archive_error_string(reader.get()));
        return nullptr;
    }
    auto result = std::make_shared<SkinArchive>();
    archive_entry *entry = nullptr;
    int status = ARCHIVE_OK;
    // A warning from libarchive ends the loop as well; not being ARCHIVE_EOF, it makes the whole
    // archive fail below.
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        if (archive_entry_filetype(entry) != AE_IFREG)
            continue;
        const QString name = QString::fromUtf8(archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry)
                                                                                  : archive_entry_pathname(entry));
        const la_int64_t size = archive_entry_size(entry);
        if (size > kMaxEntryBytes) {
            *error = QStringLiteral("entry %1 is too large").arg(name);
            return nullptr;
        }
        QByteArray data;
        char buffer[16384];
        la_ssize_t got = 0;
        while ((got = archive_read_data(reader.get(), buffer, sizeof buffer)) > 0) {
            data.append(buffer, int(got));
            // The size in the header may be unset, so the bytes really unpacked are counted too.
            if (data.size() > kMaxEntryBytes) {
                *error = QStringLiteral("entry %1 is too large").arg(name);
                return nullptr;
            }
        }
        if (got < 0) {
            *error =
                QStringLiteral("entry %1: %2").arg(name, QString::fromLocal8Bit(archive_error_string(reader.get())));
            return nullptr;
        }
        // Of two names that differ only in case or slashes, the later entry replaces the earlier.
        result->m_files.insert(normalized(name), data);
    }
    if (status != ARCHIVE_EOF) {
        *error = QString::fromLocal8Bit(archive_error_string(reader.get()));
        return nullptr;
    }
    return result;
}

bool SkinArchive::contains(const QString &name) const {
    return m_files.contains(normalized(name));
}

QByteArray SkinArchive::file(const QString &name) const {
    return m_files.value(normalized(name));
}

} // namespace skin
