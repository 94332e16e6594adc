/*
 * Feeds a zip to libarchive through callbacks, as if the file ended right after its end record.
 * open() checks the file, has findEnd() set the limit m_end, and then lets libarchive call read()
 * and seek(), which share the position m_pos. read() also zeroes the record's comment length in
 * the bytes it hands out, so the shortened data stays consistent; the file itself is not changed.
 */
#include "ZipSource.h"

#include <archive.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kEndRecordSize = 22;
const int kMaxCommentLength = 0xffff;
const int kZip64LocatorSize = 20;
const int kBufferSize = 64 * 1024;

quint16 u16(const QByteArray &b, int at) {
    // Little-endian; going through uchar keeps bytes from 0x80 up from being sign-extended.
    return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8);
}

quint32 u32(const QByteArray &b, int at) {
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

} // namespace

qint64 ZipSource::findEnd() {
    const qint64 size = m_file.size();
    // The tail is at most 22 + 65535 = 65557 bytes, the farthest from the file's end that a record
    // can begin.
    const qint64 tailStart = qMax<qint64>(0, size - kEndRecordSize - kMaxCommentLength);
    if (!m_file.seek(tailStart))
        return size;
    const QByteArray tail = m_file.read(size - tailStart);
    // The record nearest the file's end whose comment fits in the file and whose central
    // directory lies before it (or that a zip64 locator precedes).
    for (int at = tail.size() - kEndRecordSize; at >= 0; --at) {
        if (!(tail[at] == 'P' && tail[at + 1] == 'K' && tail[at + 2] == '\x05' && tail[at + 3] == '\x06'))
            continue;
        const qint64 record = tailStart + at;
        if (at + kEndRecordSize + u16(tail, at + 20) > tail.size())
            continue;
        const bool zip64 = at >= kZip64LocatorSize && tail.mid(at - kZip64LocatorSize, 4) == QByteArray("PK\x06\x07");
        // Both disk numbers are 0, the entry counts agree, and directory offset plus size does not
        // pass the record: 900 + 100 fits a record at 1000, not one at 999. The sum is 64-bit, so
        // it cannot wrap.
        const bool plain = u16(tail, at + 4) == 0 && u16(tail, at + 6) == 0 &&
                           u16(tail, at + 8) == u16(tail, at + 10) &&
                           qint64(u32(tail, at + 12)) + u32(tail, at + 16) <= record;
        if (zip64 || plain) {
            m_commentLengthAt = record + 20;
            return record + kEndRecordSize;
        }
    }
    // m_commentLengthAt stays -1 here, so read() alters nothing.
    return size;
}

bool ZipSource::openRegularFile() {
    // Not blocking: a FIFO would wait for a writer in its open for ever.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        m_error = QStringLiteral("%1 is not a regular file").arg(m_path);
        return false;
    }
    if (!m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

bool ZipSource::open(archive *a) {
    if (!openRegularFile())
        return false;
    // Must precede archive_read_open1(), which may already read through the callbacks.
    m_end = findEnd();
    m_pos = 0;
    m_buffer.resize(kBufferSize);
    // The callbacks get this raw pointer, so this object must live as long as the archive reads
    // from it.
    archive_read_set_callback_data(a, this);
    archive_read_set_read_callback(a, [](archive *, void *self, const void **buffer) -> la_ssize_t {
        return la_ssize_t(static_cast<ZipSource *>(self)->read(buffer));
    });
    archive_read_set_seek_callback(a, [](archive *, void *self, la_int64_t offset, int whence) -> la_int64_t {
        return static_cast<ZipSource *>(self)->seek(offset, whence);
    });
    if (archive_read_open1(a) != ARCHIVE_OK) {
        m_error = QString::fromLocal8Bit(archive_error_string(a));
        return false;
    }
    return true;
}

qint64 ZipSource::read(const void **buffer) {
    // At m_end this is 0, which libarchive takes as the end of the file.
    const qint64 wanted = qMin<qint64>(m_buffer.size(), m_end - m_pos);
    if (wanted <= 0)
        return 0;
    if (!m_file.seek(m_pos))
        return -1;
    const qint64 n = m_file.read(m_buffer.data(), wanted);
    if (n < 0)
        return -1;
    // The comment is left out, so the record says it has none.
    for (qint64 at = m_commentLengthAt; at >= 0 && at < m_commentLengthAt + 2; ++at)
        if (at >= m_pos && at < m_pos + n)
            m_buffer[int(at - m_pos)] = '\0';
    m_pos += n;
    *buffer = m_buffer.constData();
    return n;
}

qint64 ZipSource::seek(qint64 offset, int whence) {
    // SEEK_END counts from m_end, not from the file's real end.
    const qint64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m_pos : m_end;
    const qint64 to = base + offset;
    if (to < 0 || to > m_end)
        return ARCHIVE_FATAL;
    m_pos = to;
    return m_pos;
}
