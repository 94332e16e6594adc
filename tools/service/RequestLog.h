#pragma once
#include <QFile>
#include <QString>
#include <httplib.h>
#include <mutex>

// Appends one JSON object per request (method, path, raw query, headers) to a file, so tests
// can see exactly what the programs sent. Thread-safe; each line is flushed before the request
// is answered.
class RequestLog {
public:
    explicit RequestLog(const QString &path); // empty path: logs nothing

    bool isOpen() const { return m_file.isOpen(); }
    QString error() const { return m_error; }
    void append(const httplib::Request &request);

    // The query exactly as it came in the request line, before any decoding.
    static std::string rawQuery(const httplib::Request &request);

private:
    QFile m_file;
    QString m_error;
    std::mutex m_mutex;
};
