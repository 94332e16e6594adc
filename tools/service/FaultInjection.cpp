#include "FaultInjection.h"

#include <QDir>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <zlib.h>

namespace {

// A stalled body is held until the client gives up; a client that never does is let go then.
constexpr auto kLongestHold = std::chrono::minutes(10);
constexpr int kHoldPollMs = 100;

struct Endpoint {
    std::string address;
    int port = -1;
};

Endpoint endpointOf(const sockaddr_storage &addr) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&addr);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        return {text, ntohs(in->sin_port)};
    }
    if (addr.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&addr);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        return {text, ntohs(in6->sin6_port)};
    }
    return {};
}

// The body the server compressed already (gzip), as it was before.
bool gunzip(std::string *body) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return false;
    std::string plain;
    char buffer[64 * 1024];
    stream.next_in = reinterpret_cast<Bytef *>(&(*body)[0]);
    stream.avail_in = uInt(body->size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        rc = inflate(&stream, Z_NO_FLUSH);
        plain.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    if (rc != Z_STREAM_END)
        return false;
    *body = std::move(plain);
    return true;
}

constexpr size_t kPiece = 64 * 1024;

// The piece of a padded body (body, then blanks up to total) that starts at offset.
std::string paddedPiece(const std::string &body, size_t total, size_t offset) {
    std::string piece(std::min(kPiece, total - offset), ' ');
    if (offset < body.size())
        body.copy(&piece[0], std::min(piece.size(), body.size() - offset), offset);
    return piece;
}

// A padded body gzip-compressed piece by piece as it is sent, never held whole.
class GzipStream {
public:
    GzipStream(std::shared_ptr<const std::string> body, size_t total) : m_body(std::move(body)), m_total(total) {
        // The fastest level: a blank run still shrinks a thousandfold.
        deflateInit2(&m_stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    }
    ~GzipStream() { deflateEnd(&m_stream); }
    GzipStream(const GzipStream &) = delete;
    GzipStream &operator=(const GzipStream &) = delete;

    bool atEnd() const { return m_ended; }
    // The next compressed bytes; empty once the stream has ended.
    std::string next() {
        std::string out;
        char buffer[kPiece];
        while (out.empty() && !m_ended) {
            if (m_stream.avail_in == 0 && m_offset < m_total) {
                m_input = paddedPiece(*m_body, m_total, m_offset);
                m_offset += m_input.size();
                m_stream.next_in = reinterpret_cast<Bytef *>(&m_input[0]);
                m_stream.avail_in = uInt(m_input.size());
            }
            m_stream.next_out = reinterpret_cast<Bytef *>(buffer);
            m_stream.avail_out = sizeof buffer;
            const int flush = m_offset >= m_total ? Z_FINISH : Z_NO_FLUSH;
            m_ended = deflate(&m_stream, flush) == Z_STREAM_END;
            out.append(buffer, sizeof buffer - m_stream.avail_out);
        }
        return out;
    }

private:
    const std::shared_ptr<const std::string> m_body;
    const size_t m_total;
    size_t m_offset = 0;
    std::string m_input;
    z_stream m_stream{};
    bool m_ended = false;
};

// The server does not hand out the socket; find it by its two ends among our descriptors.
int connectionSocket(const std::string &remoteAddress, int remotePort, int localPort) {
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString &name : fds) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (!ok)
            continue;
        sockaddr_storage peer{}, local{};
        socklen_t peerLength = sizeof peer, localLength = sizeof local;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0)
            continue;
        const Endpoint remote = endpointOf(peer);
        if (remote.port == remotePort && remote.address == remoteAddress && endpointOf(local).port == localPort)
            return fd;
    }
    return -1;
}

bool peerClosed(int fd) {
    pollfd watched{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&watched, 1, kHoldPollMs) <= 0)
        return false;
    if (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
        return true;
    char byte;
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Lets only the first `limit` body bytes out; then runs `atLimit`, and the connection closes.
void limitBody(httplib::Response &response, qint64 limit, const std::function<void()> &atLimit) {
    // Runs after the headers are final, so Content-Length already announces the whole body.
    if (!response.content_provider_) {
        if (response.body.empty())
            return;
        auto body = std::make_shared<std::string>(std::move(response.body));
        response.body.clear();
        response.content_length_ = body->size();
        response.content_provider_ = [body](size_t offset, size_t length, httplib::DataSink &sink) {
            return sink.write(body->data() + offset, length);
        };
    }
    auto inner = std::move(response.content_provider_);
    auto remaining = std::make_shared<qint64>(limit);
    response.content_provider_ = [inner, remaining, atLimit](size_t offset, size_t length, httplib::DataSink &sink) {
        if (*remaining <= 0) {
            atLimit();
            return false;
        }
        bool cut = false;
        httplib::DataSink limited;
        limited.write = [&](const char *data, size_t size) {
            const size_t allowed = size_t(qMin<qint64>(qint64(size), *remaining));
            if (allowed > 0 && !sink.write(data, allowed))
                return false;
            *remaining -= qint64(allowed);
            cut = allowed < size;
            return !cut;
        };
        limited.is_writable = sink.is_writable;
        limited.done = sink.done;
        const bool sent = inner(offset, length, limited);
        if (cut)
            atLimit();
        return sent && !cut;
    };
}

} // namespace

void FaultInjection::dropConnection(const httplib::Request &request) {
    // shutdown() rather than close(): the server still owns the descriptor and closes it itself.
    const int fd = connectionSocket(request.remote_addr, request.remote_port, request.local_port);
    if (fd >= 0)
        shutdown(fd, SHUT_RDWR);
}

void FaultInjection::truncateBody(httplib::Response &response, qint64 limit) {
    limitBody(response, limit, [] {});
}

void FaultInjection::stallBody(const httplib::Request &request, httplib::Response &response, qint64 limit,
                               std::shared_ptr<const std::atomic<bool>> stopping) {
    const std::string remoteAddress = request.remote_addr;
    const int remotePort = request.remote_port;
    const int localPort = request.local_port;
    limitBody(response, limit, [=] {
        const int fd = connectionSocket(remoteAddress, remotePort, localPort);
        const auto until = std::chrono::steady_clock::now() + kLongestHold;
        while (fd >= 0 && !*stopping && std::chrono::steady_clock::now() < until && !peerClosed(fd)) {
        }
    });
}

void FaultInjection::padBody(httplib::Response &response, qint64 size, bool chunked, bool gzip) {
    if (response.content_provider_)
        return; // files are served as they are
    auto body = std::make_shared<std::string>(std::move(response.body));
    response.body.clear();
    // The padded body is made afresh: blanks compressed by the server would cross the wire as a
    // few bytes, and a gzip fault compresses them itself as they go.
    if (response.get_header_value("Content-Encoding") == "gzip" && gunzip(body.get()))
        response.headers.erase("Content-Encoding");
    const size_t total = std::max(size_t(size), body->size());
    // The body's pieces as they go on the wire, in order; empty once it has all gone.
    std::function<std::string()> next;
    size_t length = total;
    if (gzip) {
        auto stream = std::make_shared<GzipStream>(body, total);
        next = [stream] { return stream->next(); };
        response.set_header("Content-Encoding", "gzip");
        // Sized, it announces the compressed length: compressed once just to count it.
        length = 0;
        for (GzipStream counting(body, total); !chunked && !counting.atEnd();)
            length += counting.next().size();
    } else {
        auto offset = std::make_shared<size_t>(0);
        next = [body, total, offset] {
            if (*offset >= total)
                return std::string();
            std::string piece = paddedPiece(*body, total, *offset);
            *offset += piece.size();
            return piece;
        };
    }
    response.headers.erase("Content-Length");
    if (chunked) {
        // Framed here: the library would compress a chunked body of its own accord.
        response.content_provider_ = [next](size_t, size_t, httplib::DataSink &sink) {
            const std::string piece = next();
            std::ostringstream chunk;
            chunk << std::hex << piece.size() << "\r\n" << piece << "\r\n"; // "0\r\n\r\n" ends it
            const std::string framed = chunk.str();
            if (!sink.write(framed.data(), framed.size()))
                return false;
            if (piece.empty())
                sink.done();
            return true;
        };
        response.is_chunked_content_provider_ = false;
        response.content_length_ = 0;
        response.set_header("Transfer-Encoding", "chunked");
        return;
    }
    response.content_provider_ = [next](size_t, size_t, httplib::DataSink &sink) {
        const std::string piece = next();
        return !piece.empty() && sink.write(piece.data(), piece.size());
    };
    response.is_chunked_content_provider_ = false;
    response.content_length_ = length;
    response.set_header("Content-Length", std::to_string(length));
}
