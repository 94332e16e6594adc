#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>

struct archive;
struct archive_entry;
class ZipSource;

// Reads named entries of a package's zip file, each capped in size: whole into memory, or one
// forward as a stream. A package whose entry names could escape a folder (absolute, "..",
// backslashes) or that holds a wanted entry twice is refused as a whole.
class ApkArchive {
public:
    explicit ApkArchive(const QString &path);
    ~ApkArchive();
    ApkArchive(const ApkArchive &) = delete;
    ApkArchive &operator=(const ApkArchive &) = delete;

    // Called where the zip reaches a streamed entry, which it may read with readData() there.
    using EntryReader = std::function<void()>;

    // Reads the entries listed in limits (name -> most bytes allowed). Entries that are absent
    // are simply missing from the result; those also in streamed are checked alike, listed
    // without their data and handed to their reader. False when the file is not a readable,
    // safe zip or an entry exceeds its cap; error() says why.
    bool read(const QHash<QString, qint64> &limits, QHash<QString, QByteArray> *out,
              const QHash<QString, EntryReader> &streamed = {});
    // Opens the zip anew at the start of the named entry's data, which readData() then reads
    // again: read() went through it, so its checksum is not checked a second time. False when
    // the zip cannot be read, has no such entry or the entry exceeds its cap.
    bool reread(const QString &name, qint64 limit);
    // Up to size more bytes of that entry: 0 at its end, -1 when it cannot be read or exceeds
    // its cap (error() says why).
    qint64 readData(char *to, qint64 size);
    QString error() const { return m_error; }

    static bool isSafeEntryName(const QString &name);

private:
    struct ArchiveCloser {
        void operator()(archive *a) const;
    };

    bool open(bool checkSums);
    void close();
    bool readEntries(const QHash<QString, qint64> &limits, QHash<QString, QByteArray> *out,
                     const QHash<QString, EntryReader> &streamed);
    // The next entry's name; false at the end, or when the zip is damaged or unsafe (error()
    // then says why).
    bool next(QString *name);
    // Starts reading the current entry, whose data may hold limit bytes.
    bool enter(const QString &name, qint64 limit);
    bool fail(const QString &why);

    QString m_path;
    QString m_error;
    // Declared before the archive, which reads through it until freed.
    std::unique_ptr<ZipSource> m_source;
    std::unique_ptr<archive, ArchiveCloser> m_archive;
    archive_entry *m_entry = nullptr;
    int m_count = 0;
    QString m_entryName;
    qint64 m_left = 0; // what the entry being read may still hold
};
