#include "PlainHttpServer.h"

#include <QTcpSocket>

PlainHttpServer::PlainHttpServer(const QByteArray &body, bool sendLength) : m_body(body), m_sendLength(sendLength) {
    connect(&m_server, &QTcpServer::newConnection, this, &PlainHttpServer::onConnection);
}

bool PlainHttpServer::listen() {
    return m_server.listen(QHostAddress::LocalHost);
}

QString PlainHttpServer::url(const QString &path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void PlainHttpServer::onConnection() {
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void PlainHttpServer::onReadable(QTcpSocket *socket) {
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    const int end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("head", head);
        return;
    }
    m_heads.append(head.left(end));
    QByteArray answer = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    if (m_sendLength)
        answer += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
    socket->write(answer + "\r\n" + m_body);
    socket->disconnectFromHost();
}
