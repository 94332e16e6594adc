#pragma once
#include <QString>
#include <QUrl>
#include <QVector>

// One task as download.xml keeps it.
struct DownloadRecord {
    int id = 0;
    QUrl url;
    QString fileName;
    QString dir;
    int engine = 0;
};

// download.xml: the last task id handed out and the tasks in list order. Each task is an
// element named by its file name; a file name that cannot be an element name goes into the
// attribute "name" of an element "task", so the file always parses.
class DownloadListFile {
public:
    struct Contents {
        int lastId = 0; // never below any task's id
        QVector<DownloadRecord> records;
    };

    explicit DownloadListFile(const QString &path);
    QString path() const { return m_path; }

    // A missing file gives an empty list. A file that does not parse, or nests elements far
    // deeper than a list does, is moved aside to <path>.broken (so that the next save does not
    // destroy it) and gives an empty list.
    // Tasks with a bad id, engine, URL or file name are skipped.
    Contents load() const;
    // Written atomically; false with the reason in *error.
    bool save(const Contents &contents, QString *error) const;
    // The file's content. Characters XML cannot carry are dropped from the texts.
    static QByteArray text(const Contents &contents);

    // Names written as element names: plain ASCII names every XML reader accepts.
    static bool isPlainElementName(const QString &name);
    // One path component: not empty, not "." or "..", no '/' and no NUL.
    static bool isValidFileName(const QString &name);

private:
    QString m_path;
};
