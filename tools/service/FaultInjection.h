#pragma once
#include <QtGlobal>
#include <httplib.h>

// The faults that need more than a status: cutting a body short, hanging up, and a body too big.
namespace FaultInjection {
// Closes the request's connection at once, so the client gets no answer at all.
void dropConnection(const httplib::Request &request);
// Keeps the headers (full Content-Length) but sends only the first `limit` body bytes,
// then closes the connection.
void truncateBody(httplib::Response &response, qint64 limit);
// Sends the answer's own body followed by blanks (which JSON allows) up to `size` bytes, produced
// as it is sent; chunked: without a Content-Length.
void padBody(httplib::Response &response, qint64 size, bool chunked);
} // namespace FaultInjection
