#pragma once
#include "ApkDbFileReader.h"

#include <win/ReplacingSaveFile.h>

#include <QBuffer>
#include <QList>
#include <QString>
#include <QXmlStreamWriter>

class MorvApkInfo;

// The game list file apkdb.xml: a "root" element with one empty "apk" element per game whose
// attributes hold the record's fields.
namespace ApkDbFile {

enum class LoadResult {
    Loaded,     // the whole file was read
    Damaged,    // not well-formed, or beyond what a game list can be (see Reader): the records
                // outside the damaged parts were read and the file was copied aside as <path>.bad
                // (or .bad.2, ... when an earlier copy is there), so no save can lose what it held
    Unreadable, // missing or cannot be opened: no records
};

// Appends the records of the file to games (the caller owns them). Elements other than "apk"
// and records without a valid package name are skipped; state 5 reads back as 7. error gets
// the reason for anything but Loaded.
LoadResult load(const QString &path, QList<MorvApkInfo *> *games, QString *error = nullptr);

// The longest text a field may hold: written out, every character takes at most six bytes
// (&quot;), so the file's reader takes it back.
constexpr int kMaxTextLength = Reader::kMaxValueBytes / 6;
// Every text field of the record fits the file. Records from the network that do not are refused
// where they come in: what the hall saves, it must read back.
bool fits(const MorvApkInfo &record);

// Rewrites the file atomically with the records in list order; on failure the old file stays
// as it was. Creates the folder when it is missing.
bool save(const QString &path, const QList<MorvApkInfo *> &games, QString *error = nullptr,
          quint64 *writtenDigest = nullptr);

// A digest of what save() writes of the records: a list whose digest is the one of the last
// save would write the same file again.
quint64 digest(const QList<MorvApkInfo *> &games);

// The file written a record at a time, for a caller that spreads a long list over turns of the
// event loop. Nothing shows at path before commit(), which replaces the file in one step; a
// writer that goes without a commit leaves the old file as it was.
class Writer {
public:
    explicit Writer(const QString &path);
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Creates the folder when it is missing.
    bool open(QString *error = nullptr);
    void write(const MorvApkInfo &game);
    bool commit(QString *error = nullptr);
    // Of the records written (digest()).
    quint64 digest() const { return m_digest; }

private:
    bool passTextOn();

    win::ReplacingSaveFile m_file;
    QString m_path;
    QBuffer m_text; // written, not yet passed on to the file
    QXmlStreamWriter m_xml;
    quint64 m_digest = 0;
    qint64 m_written = 0;
    qint64 m_syncedUpTo = 0;
};

} // namespace ApkDbFile
