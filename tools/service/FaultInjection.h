#pragma once
#include <QtGlobal>
#include <httplib.h>

// The two faults that need more than a status: cutting a body short and hanging up.
namespace FaultInjection {
// Closes the request's connection at once, so the client gets no answer at all.
void dropConnection(const httplib::Request &request);
// Keeps the headers (full Content-Length) but sends only the first `limit` body bytes,
// then closes the connection.
void truncateBody(httplib::Response &response, qint64 limit);
} // namespace FaultInjection
