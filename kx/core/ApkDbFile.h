#pragma once
#include "ApkDbFileReader.h"

#include <QBuffer>
#include <QFile>
#include <QList>
#include <QString>
#include <QXmlStreamWriter>
#include <memory>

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
// the reason for anything but Loaded; readDigest the digest() of the records read.
LoadResult load(const QString &path, QList<MorvApkInfo *> *games, QString *error = nullptr,
                quint64 *readDigest = nullptr);

// load() a step at a time, for a caller that spreads a long list over turns of the event loop:
// the steps read the file's bytes, then its records, each step a small part of either.
class Loader {
public:
    Loader(const QString &path, QList<MorvApkInfo *> *games);
    ~Loader();
    Loader(const Loader &) = delete;
    Loader &operator=(const Loader &) = delete;

    // False when the file cannot be opened: the load is Unreadable.
    bool open(QString *error = nullptr);
    int stepCount() const { return m_chunks + m_parts; }
    // Steps in order, each once.
    void run(int begin, int end);
    // After the last step.
    LoadResult finish(QString *error = nullptr);
    // Of the records read (digest()).
    quint64 digest() const { return m_digest; }

private:
    void readChunk(int chunk);
    void startReading();

    QString m_path;
    QList<MorvApkInfo *> *m_games;
    QFile m_file;
    QByteArray m_content;
    qint64 m_read = 0;
    int m_chunks = 0;
    int m_parts = 0;
    std::unique_ptr<Reader> m_reader; // once the bytes are in
    quint64 m_digest = 0;
};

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

// The file's content made a record at a time, for a caller that spreads a long list over turns
// of the event loop.
class Writer {
public:
    Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void write(const MorvApkInfo &game);
    // The whole content, once the last record is written.
    QByteArray finish();
    // Of the records written (digest()).
    quint64 digest() const { return m_digest; }

private:
    QBuffer m_text;
    QXmlStreamWriter m_xml;
    quint64 m_digest = 0;
};

// Replaces the file with content atomically, creating the folder when missing; on failure the
// old file stays as it was.
bool writeFile(const QString &path, const QByteArray &content, QString *error = nullptr);

} // namespace ApkDbFile
