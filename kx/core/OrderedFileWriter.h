#pragma once
#include <QByteArray>
#include <QString>
#include <QThread>
#include <functional>

// Writes whole files on a thread of its own, so that no caller waits for the disk. Each content
// handed over replaces its file atomically, in the order handed over: a content still waiting
// when a later one of the same file comes is dropped for it, and never written after it. A
// failed write is logged, and isOnDisk() tells it until a later content of the file is written.
// Any thread may hand contents over; waitForWritten(), isOnDisk() and the destructor return once
// everything handed over before is on the disk.
class OrderedFileWriter {
public:
    // Puts content at path, whole or not at all; false with the reason in *error.
    using Commit = std::function<bool(const QString &path, const QByteArray &content, QString *error)>;

    explicit OrderedFileWriter(Commit commit = replaceFile);
    ~OrderedFileWriter();
    OrderedFileWriter(const OrderedFileWriter &) = delete;
    OrderedFileWriter &operator=(const OrderedFileWriter &) = delete;

    void write(const QString &path, const QByteArray &content);
    void waitForWritten();
    // Waits as waitForWritten(); false when the last content of path failed to reach the disk.
    bool isOnDisk(const QString &path);

    // Replaces the file through the shared atomic writer, creating its folder when missing. For
    // the program's own files: a link a user made at the name is followed.
    static bool replaceFile(const QString &path, const QByteArray &content, QString *error);

private:
    class Worker;

    QThread m_thread;
    Worker *m_worker;
};
