#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

struct archive;

// A package file as the zip reader reads it: the file up to the end of the zip's end record,
// the record's comment left out. The reader looks for that record only in the file's last
// 16 KiB, while the comment before which it may lie is up to 64 KiB long.
class ZipSource {
public:
    explicit ZipSource(const QString &path) : m_path(path) {}
    ZipSource(const ZipSource &) = delete;
    ZipSource &operator=(const ZipSource &) = delete;

    // Opens the file and hands it to a, which must support the seekable zip format. False when
    // the file cannot be opened, is no regular file (a FIFO, a device, a folder) or a does not
    // take it; error() says why.
    bool open(archive *a);
    QString error() const { return m_error; }

private:
    bool openRegularFile();
    // Where the data the reader sees ends: after the end record, or at the file's end when
    // there is none.
    qint64 findEnd();
    qint64 read(const void **buffer);
    qint64 seek(qint64 offset, int whence);

    QString m_path;
    QFile m_file;
    QString m_error;
    qint64 m_end = 0;
    qint64 m_commentLengthAt = -1; // the end record's comment length, read as 0
    qint64 m_pos = 0;
    QByteArray m_buffer;
};
