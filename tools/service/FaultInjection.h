#pragma once
#include <QtGlobal>
#include <httplib.h>

#include <atomic>
#include <memory>

// The faults that need more than a status: cutting a body short, stalling it, hanging up, and a
// body too big.
namespace FaultInjection {
// Closes the request's connection at once, so the client gets no answer at all.
void dropConnection(const httplib::Request &request);
// Keeps the headers (full Content-Length) but sends only the first `limit` body bytes,
// then closes the connection.
void truncateBody(httplib::Response &response, qint64 limit);
// Keeps the headers (full Content-Length), sends the first `limit` body bytes, then sends
// nothing more and keeps the connection open until the client closes it or `stopping` is set.
void stallBody(const httplib::Request &request, httplib::Response &response, qint64 limit,
               std::shared_ptr<const std::atomic<bool>> stopping);
// Sends the answer's own body followed by blanks (which JSON allows) up to `size` bytes, produced
// as it is sent; chunked: without a Content-Length; gzip: gzip-encoded as it is sent, so that a
// small stream on the wire inflates to `size` bytes.
void padBody(httplib::Response &response, qint64 size, bool chunked, bool gzip);
} // namespace FaultInjection
