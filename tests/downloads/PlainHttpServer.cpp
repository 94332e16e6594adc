/*
 * Answers HTTP requests by hand on a loopback socket, so that a test decides which parts of the
 * answer exist. Each accepted socket feeds onReadable, which gathers bytes up to the blank line,
 * logs the head, writes one answer and closes; a redirect set for the exact path wins over the
 * body. Signals drive it all, so the creating thread must run its event loop.
 */
#include "PlainHttpServer.h"

#include <QTcpSocket>

PlainHttpServer::PlainHttpServer(const QByteArray &body, bool sendLength) : m_body(body), m_sendLength(sendLength) {
    connect(&m_server, &QTcpServer::newConnection, this, &PlainHttpServer::onConnection);
}

bool PlainHttpServer::listen() {
    // Without a port the system picks a free one, so url() is of use only once this has succeeded.
    return m_server.listen(QHostAddress::LocalHost);
}

QString PlainHttpServer::url(const QString &path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void PlainHttpServer::redirect(const QByteArray &path, int status, const QByteArray &location) {
    m_redirects.insert(path, {status, location});
}

void PlainHttpServer::onConnection() {
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void PlainHttpServer::onReadable(QTcpSocket *socket) {
    // A head may come in pieces; the part so far waits in a property of its own socket.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    const int end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("head", head);
        return;
    }
    m_heads.append(head.left(end));
    // "GET <path> HTTP/1.1"
    const QByteArray path = head.left(head.indexOf("\r\n")).split(' ').value(1);
    const auto redirect = m_redirects.constFind(path);
    const bool moved = redirect != m_redirects.constEnd();
    const QByteArray body = moved ? QByteArray("moved\n") : m_body;
    QByteArray answer =
        moved ? "HTTP/1.1 " + QByteArray::number(redirect->status) + " Moved\r\n" : "HTTP/1.1 200 OK\r\n";
    answer += "Connection: close\r\n";
    if (moved && !redirect->location.isEmpty())
        answer += "Location: " + redirect->location + "\r\n";
    if (moved || m_sendLength)
        answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    socket->write(answer + "\r\n" + body);
    // Closes once the written bytes are out, which also ends a body sent without length.
    socket->disconnectFromHost();
}
