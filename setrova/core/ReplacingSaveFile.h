#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryFile>

// Writes a file whole, as QSaveFile does, but never through a symbolic link at its name (in a
// shared folder such as the temporary one, anybody may have planted one): the content goes
// into a new file beside the name, made exclusively, which then takes the name. A link there
// is replaced as itself; its target is never touched. Until commit() the old file stays.
class ReplacingSaveFile {
public:
    explicit ReplacingSaveFile(const QString &path);

    bool open();
    bool write(const char *data, qint64 size);
    bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    // Flushed to disk, then renamed over the name. False when anything before failed.
    bool commit();
    QString errorString() const { return m_error; }

private:
    bool fail(const QString &error);

    QString m_path;
    QTemporaryFile m_file;
    QString m_error;
};
