#pragma once
#include <QString>
#include <httplib.h>

// The byte range a request's Range header asks for, against a file of `size` bytes.
struct ByteRange {
    enum Kind { Whole, Part, Unsatisfiable };
    Kind kind = Whole;
    qint64 first = 0;
    qint64 last = -1; // inclusive

    // "bytes=N-", "bytes=N-M", "bytes=-S". Absent, malformed or multi-part: Whole (the header
    // may be ignored); a start at or past the end: Unsatisfiable.
    static ByteRange parse(const std::string &header, qint64 size);
};

// Serves files from disk, streamed in chunks (never read whole), with Range support.
class FileServing {
public:
    // The file under root that a decoded URL path names; empty when there is none or the path
    // would leave root.
    static QString resolve(const QString &root, const std::string &urlPath);
    // 200 or 206 with Content-Length (and Content-Range), 416 for a range past the end,
    // 404 when the file is missing.
    static void serve(const httplib::Request &request, httplib::Response &response, const QString &path);
};
