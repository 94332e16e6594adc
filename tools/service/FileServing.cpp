/*
 * Turns a URL path into a file below a root and answers a request with all of it or one byte
 * range. resolve() yields a canonical path or an empty string; serve() opens that path, lets
 * ByteRange::parse() choose between 200, 206 and 416, then leaves a content provider to read the
 * body piece by piece. The open descriptor passes from serve() to the provider, whose release
 * callback closes it.
 */
#include "FileServing.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kChunkSize = 256 * 1024;

// Accepts plain digits only, so signs and inner spaces fail. Eighteen digits always fit in a
// qint64, so the conversion cannot overflow; on failure *value is left untouched.
bool parseDigits(const QByteArray &text, qint64 *value) {
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    *value = text.toLongLong();
    return true;
}

} // namespace

ByteRange ByteRange::parse(const std::string &header, qint64 size) {
    const QByteArray text = QByteArray::fromStdString(header).trimmed();
    if (!text.startsWith("bytes="))
        return {};
    const QByteArray rangeText = text.mid(6).trimmed();
    const int dash = rangeText.indexOf('-');
    if (rangeText.contains(',') || dash < 0)
        return {};
    const QByteArray firstText = rangeText.left(dash).trimmed();
    const QByteArray lastText = rangeText.mid(dash + 1).trimmed();
    qint64 first = 0, last = 0;
    if (firstText.isEmpty()) { // the last N bytes
        if (!parseDigits(lastText, &last))
            return {};
        if (last == 0 || size == 0)
            return {Unsatisfiable, 0, -1};
        // With size 1000, "bytes=-200" gives 800 to 999, and "bytes=-5000" is clamped to 0 to 999.
        return {Part, qMax<qint64>(0, size - last), size - 1};
    }
    if (!parseDigits(firstText, &first))
        return {};
    if (lastText.isEmpty())
        last = size - 1;
    else if (!parseDigits(lastText, &last) || last < first)
        return {};
    // An empty file ends here for "bytes=0-", since first 0 is not below size 0.
    if (first >= size)
        return {Unsatisfiable, 0, -1};
    return {Part, first, qMin(last, size - 1)};
}

QString FileServing::resolve(const QString &root, const std::string &urlPath) {
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (root.isEmpty() || canonicalRoot.isEmpty())
        return {};
    const QStringList parts = QString::fromStdString(urlPath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String("..") || part == QLatin1String(".") || part.contains(QChar(0)))
            return {};
    }
    // Symbolic links may not lead out of the root either.
    const QFileInfo target(canonicalRoot + QLatin1Char('/') + parts.join(QLatin1Char('/')));
    const QString canonical = target.canonicalFilePath();
    // The slash after the root matters: without it, root "/srv/www" would also admit
    // "/srv/www2/file". A missing target has an empty canonical path.
    if (canonical.isEmpty() || !canonical.startsWith(canonicalRoot + QLatin1Char('/')) ||
        !QFileInfo(canonical).isFile())
        return {};
    return canonical;
}

void FileServing::serve(const httplib::Request &request, httplib::Response &response, const QString &path) {
    // From here each early return must close fd itself. Size and type come from the open
    // descriptor, so they describe the very file that is read later.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        response.status = 404;
        response.set_content("Not Found\n", "text/plain");
        return;
    }
    const qint64 size = info.st_size;
    // Ranges are answered here (416 past the end, Content-Range on every 206); the server
    // library would slice the body a second time if it still saw them.
    const_cast<httplib::Request &>(request).ranges.clear();
    const ByteRange range = ByteRange::parse(request.get_header_value("Range"), size);
    response.set_header("Accept-Ranges", "bytes");
    if (range.kind == ByteRange::Unsatisfiable) {
        ::close(fd);
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    const qint64 first = range.kind == ByteRange::Part ? range.first : 0;
    const qint64 last = range.kind == ByteRange::Part ? range.last : size - 1;
    response.status = range.kind == ByteRange::Part ? 206 : 200;
    if (range.kind == ByteRange::Part) {
        response.set_header("Content-Range",
                            "bytes " + std::to_string(first) + '-' + std::to_string(last) + '/' + std::to_string(size));
    }
    const std::string mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toStdString();
    // There is no byte to provide here: last is -1 and the length would be 0.
    if (size == 0) {
        ::close(fd);
        response.set_content("", mime);
        return;
    }
    response.set_content_provider(
        size_t(last - first + 1), mime,
        [fd, first](size_t offset, size_t length, httplib::DataSink &sink) {
            // One buffer per worker thread is reused across calls. Offset counts from the start of
            // the body, so first is added: for "bytes=100-", offset 0 reads file position 100.
            thread_local std::vector<char> buffer(kChunkSize);
            ssize_t got;
            do {
                got = pread(fd, buffer.data(), qMin(length, kChunkSize), off_t(first + qint64(offset)));
            } while (got < 0 && errno == EINTR);
            // A file that shrank under us ends the answer short rather than padded.
            return got > 0 && sink.write(buffer.data(), size_t(got));
        },
        [fd](bool) { ::close(fd); });
}
