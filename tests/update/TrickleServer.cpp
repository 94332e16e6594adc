/*
 * Serves HTTP on a loopback port from one background thread, handling one connection at a time, so
 * a second client waits until the first is finished. start() opens the listener before launching
 * the thread, and url() is meaningful only after that. The thread checks the shared stop flag
 * between short polls, which lets the destructor end it even in the middle of a body.
 */
#include "TrickleServer.h"

#include <QByteArray>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waits up to timeoutMs for fd to become readable.
bool readable(int fd, int timeoutMs = 100) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

} // namespace

TrickleServer::TrickleServer(int bytesPerSecond, int bodySize)
    : m_bytesPerSecond(bytesPerSecond), m_bodySize(bodySize) {}

TrickleServer::~TrickleServer() {
    // Stop, join, then close: the thread still polls the listener until it has ended.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        close(m_listener);
}

bool TrickleServer::start() {
    // The port is left at 0, so the system picks a free one, which getsockname() then reads back.
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(m_listener, 8) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
    return true;
}

QString TrickleServer::url(const QString &path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void TrickleServer::serve() {
    while (!m_stop) {
        if (!readable(m_listener))
            continue;
        const int connection = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        answer(connection);
        close(connection);
    }
}

void TrickleServer::answer(int connection) {
    QByteArray request;
    char buffer[4096];
    // Reads up to the blank line that ends the headers; the request itself is not examined.
    while (!m_stop && !request.contains("\r\n\r\n")) {
        if (!readable(connection))
            continue;
        const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, int(n));
    }
    const QByteArray headers = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                               QByteArray::number(m_bodySize) + "\r\nConnection: close\r\n\r\n";
    if (send(connection, headers.constData(), size_t(headers.size()), MSG_NOSIGNAL) != headers.size())
        return;
    // Integer division: 1000 bytes per second give 10 bytes per piece, while rates below 100 give
    // 0 and send no body.
    const int step = m_bytesPerSecond / 100;
    int sent = 0;
    while (!m_stop && sent < m_bodySize) {
        // The pause between pieces; a client that gave up has closed its end.
        if (readable(connection, 10) && recv(connection, buffer, sizeof buffer, MSG_DONTWAIT) <= 0)
            return;
        if (step == 0)
            continue;
        // The last piece is cut to what remains, so the body matches the announced length.
        const QByteArray piece(qMin(step, m_bodySize - sent), 'x');
        if (send(connection, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL) != piece.size())
            return;
        sent += piece.size();
    }
}
