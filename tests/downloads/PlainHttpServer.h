#pragma once
// A bare HTTP/1.1 server on loopback for answers the local service never gives: the whole
// body with 200 whatever Range was asked for, optionally without any Content-Length (the body
// then ends when the connection closes), and redirects. Runs on the thread that creates it.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>

class QTcpSocket;

class PlainHttpServer : public QObject {
    Q_OBJECT

public:
    PlainHttpServer(const QByteArray &body, bool sendLength);
    bool listen();
    QString url(const QString &path) const;
    // Requests for path get `status` with this Location header (none when location is empty).
    void redirect(const QByteArray &path, int status, const QByteArray &location);
    // The head (request line and headers) of every request so far.
    QList<QByteArray> requestHeads() const { return m_heads; }

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);

    QTcpServer m_server;
    struct Redirect {
        int status;
        QByteArray location;
    };
    QHash<QByteArray, Redirect> m_redirects;
    QByteArray m_body;
    bool m_sendLength;
    QList<QByteArray> m_heads;
};
