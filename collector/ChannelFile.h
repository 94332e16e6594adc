#pragma once
#include <QString>

#include <string>
#include <vector>

struct sqlite3;

// channel.dat, the installer's record of the distribution channel: the table `source` (the
// first installer's channel id) and the table `channel` (ids queued for KX to look up).
// The installer owns the file: reading never creates it nor follows a symbolic link at its
// name (one reads as a missing file), and a writer holding the file is waited for up to the
// busy timeout.
class ChannelFile {
public:
    explicit ChannelFile(const QString &path, int busyTimeoutMs = 5000);

    // The first `source` row, cut to 259 bytes. False when the file, the table or a row is missing.
    bool readSource(std::string &source);
    // Every queued id in row order; the rows read are deleted in the same transaction, so an id
    // is either returned and gone or still in the file. False (and ids empty) on any failure.
    bool takeChannels(std::vector<std::string> &ids);

    QString error() const { return m_error; }

private:
    sqlite3 *open();
    bool exec(sqlite3 *db, const char *sql);
    void fail(sqlite3 *db, const char *what);

    QString m_path;
    int m_busyTimeoutMs;
    QString m_error;
};
