#include "ApkArchive.h"
#include "ZipSource.h"

#include <archive.h>
#include <archive_entry.h>
#include <memory>

namespace {

const int kMaxEntries = 200000;

struct ArchiveCloser {
    void operator()(archive *a) const { archive_read_free(a); }
};

} // namespace

bool ApkArchive::fail(const QString &why) {
    m_error = why;
    return false;
}

bool ApkArchive::isSafeEntryName(const QString &name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1Char('\0')) || (name.size() > 1 && name.at(1) == QLatin1Char(':')))
        return false;
    for (const QString &part : name.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return false;
    return true;
}

bool ApkArchive::read(const QHash<QString, qint64> &limits, QHash<QString, QByteArray> *out) {
    out->clear();
    // Declared before the archive, which reads through it until freed.
    ZipSource source(m_path);
    std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
    archive_read_support_format_zip_seekable(a.get());
    if (!source.open(a.get()))
        return fail(QStringLiteral("not a zip file: %1").arg(source.error()));

    archive_entry *entry = nullptr;
    int count = 0;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return fail(QStringLiteral("damaged zip: %1").arg(QString::fromLocal8Bit(archive_error_string(a.get()))));
        if (++count > kMaxEntries)
            return fail(QStringLiteral("too many entries"));
        const char *utf8 = archive_entry_pathname_utf8(entry);
        const QString name = QString::fromUtf8(utf8 ? utf8 : archive_entry_pathname(entry));
        if (!isSafeEntryName(name))
            return fail(QStringLiteral("unsafe entry name: %1").arg(name));
        auto limit = limits.constFind(name);
        if (limit == limits.constEnd())
            continue;
        if (out->contains(name))
            return fail(QStringLiteral("entry %1 appears twice").arg(name));
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > limit.value())
            return fail(QStringLiteral("entry %1 is too large").arg(name));
        QByteArray data;
        if (archive_entry_size_is_set(entry))
            data.reserve(int(archive_entry_size(entry))); // within the limit, checked above
        char buffer[64 * 1024];
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
            if (n == 0)
                break;
            if (n < 0)
                return fail(QStringLiteral("cannot read %1: %2")
                                .arg(name, QString::fromLocal8Bit(archive_error_string(a.get()))));
            if (data.size() + n > limit.value())
                return fail(QStringLiteral("entry %1 is too large").arg(name));
            data.append(buffer, int(n));
        }
        out->insert(name, data);
    }
    return true;
}
