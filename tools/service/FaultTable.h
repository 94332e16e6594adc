#pragma once
#include <QHash>
#include <QString>
#include <mutex>
#include <optional>

// What a path is told to do wrong for its next requests.
struct Fault {
    int status = 0;            // > 0: answer with this status instead of the handler
    qint64 truncateAfter = -1; // >= 0: full headers, then close after this many body bytes
    int delayMs = 0;           // wait before answering
    bool drop = false;         // close the connection without an answer
    int count = 0;             // requests it applies to; 0 = until cleared
    qint64 stallAfter = -1;    // >= 0: full headers, this many body bytes, then silence on an open connection
    qint64 padTo = -1;         // >= 0: the answer's body, followed by blanks up to this many bytes
    bool chunked = false;      // with padTo: sent chunked, its size announced nowhere
    bool gzip = false;         // with padTo: sent gzip-encoded, compressed as it goes
};

// Faults by request path (decoded). Thread-safe.
class FaultTable {
public:
    void set(const QString &path, const Fault &fault);
    void clear();
    // The fault for one request to path, if any; counted faults are used up.
    std::optional<Fault> take(const QString &path);

private:
    struct Entry {
        Fault fault;
        int remaining = 0; // 0: until cleared
    };
    QHash<QString, Entry> m_faults;
    std::mutex m_mutex;
};
