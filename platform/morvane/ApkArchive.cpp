/*
 * Walks a zip from front to back through libarchive and hands out the entries asked for, each
 * under a byte limit. A walk runs open(), then next() for each name, then enter() and readData()
 * for a wanted entry; enter() must come before readData(), as it sets the limit and the name used
 * in errors. Failures go through fail() into m_error, which open() clears and close() leaves, so
 * the reason outlives the archive.
 */
#include "ApkArchive.h"
#include "ZipSource.h"

#include <archive.h>
#include <archive_entry.h>

namespace {

const int kMaxEntries = 200000;

} // namespace

void ApkArchive::ArchiveCloser::operator()(archive *a) const {
    archive_read_free(a);
}

ApkArchive::ApkArchive(const QString &path) : m_path(path) {}

ApkArchive::~ApkArchive() = default;

bool ApkArchive::fail(const QString &why) {
    m_error = why;
    return false;
}

// Judges the name by its text alone: ".." counts just as a whole path part, so "a/../b" is refused
// and "a..b" passes, and a colon in second place refuses drive forms such as "C:x".
bool ApkArchive::isSafeEntryName(const QString &name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QLatin1Char('\0')) || (name.size() > 1 && name.at(1) == QLatin1Char(':')))
        return false;
    for (const QString &part : name.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return false;
    return true;
}

bool ApkArchive::open(bool checkSums) {
    m_error.clear();
    m_entry = nullptr;
    m_count = 0;
    // The old archive reads through the old source, so it is freed before that source is replaced
    // below.
    m_archive.reset();
    m_source = std::make_unique<ZipSource>(m_path);
    m_archive.reset(archive_read_new());
    archive_read_support_format_zip_seekable(m_archive.get());
    if (!checkSums)
        archive_read_set_format_option(m_archive.get(), "zip", "ignorecrc32", "1");
    if (!m_source->open(m_archive.get()))
        return fail(QStringLiteral("not a zip file: %1").arg(m_source->error()));
    return true;
}

bool ApkArchive::next(QString *name) {
    const int r = archive_read_next_header(m_archive.get(), &m_entry);
    if (r == ARCHIVE_EOF)
        return false;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
        return fail(
            QStringLiteral("damaged zip: %1").arg(QString::fromLocal8Bit(archive_error_string(m_archive.get()))));
    // The count restarts with each open() and includes entries nobody asked for.
    if (++m_count > kMaxEntries)
        return fail(QStringLiteral("too many entries"));
    const char *utf8 = archive_entry_pathname_utf8(m_entry);
    *name = QString::fromUtf8(utf8 ? utf8 : archive_entry_pathname(m_entry));
    if (!isSafeEntryName(*name))
        return fail(QStringLiteral("unsafe entry name: %1").arg(*name));
    return true;
}

bool ApkArchive::enter(const QString &name, qint64 limit) {
    // The header may give no size, so this refuses early where it can; readData() holds the limit
    // against the bytes that arrive.
    if (archive_entry_size_is_set(m_entry) && archive_entry_size(m_entry) > limit)
        return fail(QStringLiteral("entry %1 is too large").arg(name));
    m_entryName = name;
    m_left = limit;
    return true;
}

void ApkArchive::close() {
    m_archive.reset();
    m_source.reset();
}

bool ApkArchive::read(const QHash<QString, qint64> &limits, QHash<QString, QByteArray> *out,
                      const QHash<QString, EntryReader> &streamed) {
    out->clear();
    const bool read = open(true) && readEntries(limits, out, streamed);
    // Its buffers are not kept while the caller works on what it read.
    close();
    return read;
}

bool ApkArchive::readEntries(const QHash<QString, qint64> &limits, QHash<QString, QByteArray> *out,
                             const QHash<QString, EntryReader> &streamed) {
    QString name;
    while (next(&name)) {
        auto limit = limits.constFind(name);
        if (limit == limits.constEnd())
            continue;
        // An entry is listed once read to its end, a streamed one with empty data, so a second of
        // that name is caught here.
        if (out->contains(name))
            return fail(QStringLiteral("entry %1 appears twice").arg(name));
        if (!enter(name, limit.value()))
            return false;
        const auto reader = streamed.constFind(name);
        const bool whole = reader == streamed.constEnd();
        if (!whole) {
            reader.value()();
            // A reader returns nothing, so a readData() that failed inside it shows through
            // m_error.
            if (!m_error.isEmpty())
                return false;
        }
        // What a reader leaves of its entry is read through all the same, so that damaged data
        // is refused alike.
        QByteArray data;
        if (whole && archive_entry_size_is_set(m_entry))
            data.reserve(int(archive_entry_size(m_entry))); // within the limit, checked above
        char buffer[64 * 1024];
        for (qint64 n; (n = readData(buffer, sizeof buffer)) != 0;) {
            if (n < 0)
                return false;
            if (whole)
                data.append(buffer, int(n));
        }
        out->insert(name, data);
    }
    // next() returns false both at the end and on failure; an empty error marks the end.
    return m_error.isEmpty();
}

bool ApkArchive::reread(const QString &name, qint64 limit) {
    if (!open(false))
        return false;
    QString found;
    // Stops at the first match and leaves the zip open there for readData().
    while (next(&found))
        if (found == name)
            return enter(name, limit);
    return m_error.isEmpty() ? fail(QStringLiteral("no entry %1").arg(name)) : false;
}

qint64 ApkArchive::readData(char *to, qint64 size) {
    const la_ssize_t n = archive_read_data(m_archive.get(), to, size_t(size));
    if (n < 0) {
        fail(QStringLiteral("cannot read %1: %2")
                 .arg(m_entryName, QString::fromLocal8Bit(archive_error_string(m_archive.get()))));
        return -1;
    }
    // With a limit of 10 and 8 bytes already read, m_left is 2, so a block of 3 is refused
    // although it is already in the buffer.
    if (n > m_left) {
        fail(QStringLiteral("entry %1 is too large").arg(m_entryName));
        return -1;
    }
    m_left -= n;
    return n;
}
