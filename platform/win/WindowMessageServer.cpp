#include "WindowMessageServer.h"

#include "Processes.h"
#include "SystemRoot.h"
#include "WindowEntryStore.h"
#include "WindowMessageFrame.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace win::detail {

namespace {
QMutex serverMutex;
WindowMessageServer *instance = nullptr;
int references = 0;

// Deep system roots would overflow sockaddr_un; those owners listen under /tmp instead,
// in a folder named after the root so that every process of the root agrees on it.
QString fallbackSocketDir() {
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(systemRoot()), QCryptographicHash::Sha1);
    return QStringLiteral("/tmp/kx-windows-") + QString::fromLatin1(hash.toHex().left(16));
}

bool fitsSocketAddress(const QString &path) {
    return QFile::encodeName(path).size() < int(sizeof(sockaddr_un::sun_path));
}

// The fallback folder lies in a world-writable place: use it only when it is our own.
bool ensurePrivateDir(const QString &dir, QString *error) {
    const QByteArray name = QFile::encodeName(dir);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot create %1: %2").arg(dir, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 0077) != 0) {
        *error = QStringLiteral("%1 is not a private folder of this user").arg(dir);
        return false;
    }
    return true;
}
bool isSocket(const QString &path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The paths that sockets of this machine's living processes were bound at.
QSet<QByteArray> boundSocketPaths() {
    QFile table(QStringLiteral("/proc/net/unix"));
    QSet<QByteArray> paths;
    if (!table.open(QIODevice::ReadOnly))
        return paths;
    // "Num RefCount Protocol Flags Type St Inode Path": the path, when there is one, is the rest.
    table.readLine();
    for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
        const int slash = line.indexOf(" /");
        if (slash >= 0)
            paths.insert(line.mid(slash + 1).chopped(line.endsWith('\n') ? 1 : 0));
    }
    return paths;
}
} // namespace

void WindowMessageServer::removeAbandonedSockets() {
    // <pid>.sock, and QLocalServer's .XXXXXX folder holding its socket s until the rename.
    static const QRegularExpression ownerSocket(QStringLiteral("^([1-9][0-9]*)\\.sock$"));
    static const QRegularExpression bindingFolder(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
    const QDir dir(QFileInfo(socketPathFor(::getpid())).path());
    for (const QString &name : dir.entryList({QStringLiteral("*.sock")}, QDir::System | QDir::Files)) {
        const QRegularExpressionMatch match = ownerSocket.match(name);
        if (match.hasMatch() && !isProcessRunning(match.captured(1).toLongLong()) && isSocket(dir.filePath(name)))
            QFile::remove(dir.filePath(name));
    }
    std::optional<QSet<QByteArray>> bound;
    for (const QString &name : dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString socket = dir.filePath(name) + QStringLiteral("/s");
        if (!bindingFolder.match(name).hasMatch() || !isSocket(socket) ||
            QDir(dir.filePath(name)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) !=
                QStringList{QStringLiteral("s")})
            continue;
        // Looked up after the socket was seen: a binder still alive is in the table by then.
        if (!bound)
            bound = boundSocketPaths();
        if (!bound->contains(QFile::encodeName(socket)) && QFile::remove(socket))
            dir.rmdir(name);
    }
}

WindowMessageServer *WindowMessageServer::acquire(QString *error) {
    QMutexLocker lock(&serverMutex);
    if (!instance) {
        auto *server = new WindowMessageServer;
        if (!server->listen(error)) {
            delete server;
            return nullptr;
        }
        instance = server;
    }
    ++references;
    return instance;
}

void WindowMessageServer::release() {
    QMutexLocker lock(&serverMutex);
    if (references > 0 && --references == 0) {
        WindowMessageServer *server = std::exchange(instance, nullptr);
        if (server->m_reading > 0) {
            // A handler unregistered the last window: Qt is still inside the socket that
            // brought the message, so the server and its sockets go once the outermost read has
            // returned (a deferred delete now would run in any event loop the handler runs).
            server->m_server->close();
            server->m_released = true;
        } else {
            delete server;
        }
    }
}

WindowMessageServer *WindowMessageServer::current() {
    QMutexLocker lock(&serverMutex);
    return instance;
}

QString WindowMessageServer::socketPathFor(qint64 pid) {
    const QString name = QStringLiteral("/%1.sock").arg(pid);
    const QString preferred = WindowEntryStore::directory() + name;
    // QLocalServer first binds a temporary name next to the target; it is shorter than ours.
    return fitsSocketAddress(preferred) ? preferred : fallbackSocketDir() + name;
}

WindowMessageServer::~WindowMessageServer() {
    m_server->close(); // removes the socket file
}

bool WindowMessageServer::listen(QString *error) {
    const QString path = socketPathFor(::getpid());
    const QString dir = QFileInfo(path).path();
    if (dir == fallbackSocketDir() && !ensurePrivateDir(dir, error))
        return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path); // left by an earlier process with our pid
    if (!m_server->listen(path)) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(path, m_server->errorString());
        return false;
    }
    QObject::connect(m_server, &QLocalServer::newConnection, this, [this] { acceptConnections(); });
    return true;
}

void WindowMessageServer::add(WindowHandle handle, Handler handler, Activation activation) {
    QMutexLocker lock(&serverMutex);
    m_slots.insert(handle, Slot{std::move(handler), std::move(activation)});
}

void WindowMessageServer::remove(WindowHandle handle) {
    QMutexLocker lock(&serverMutex);
    m_slots.remove(handle);
}

std::optional<WindowMessageServer::Slot> WindowMessageServer::slot(WindowHandle handle) const {
    QMutexLocker lock(&serverMutex);
    const auto it = m_slots.constFind(handle);
    return it == m_slots.constEnd() ? std::nullopt : std::optional<Slot>(*it);
}

std::optional<qint64> WindowMessageServer::dispatch(WindowHandle handle, quint32 message, quint64 wParam,
                                                    qint64 lParam) {
    // A copy: the handler may unregister its own window while it runs.
    const auto target = slot(handle);
    if (!target || !target->handler)
        return std::nullopt;
    return target->handler(message, wParam, lParam);
}

void WindowMessageServer::acceptConnections() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrames(socket); });
        QObject::connect(socket, &QLocalSocket::disconnected, this, [this, socket] { hangUp(socket); });
    }
}

void WindowMessageServer::hangUp(QLocalSocket *socket) {
    if (m_reading > 0)
        m_hungUp.append(socket);
    else
        socket->deleteLater();
}

void WindowMessageServer::readFrames(QLocalSocket *socket) {
    struct Reading {
        WindowMessageServer *server;
        explicit Reading(WindowMessageServer *s) : server(s) { ++server->m_reading; }
        ~Reading() {
            if (--server->m_reading > 0)
                return;
            for (const QPointer<QLocalSocket> &hungUp : qAsConst(server->m_hungUp))
                if (hungUp)
                    hungUp->deleteLater();
            server->m_hungUp.clear();
            if (server->m_released)
                server->deleteLater();
        }
    } reading(this);
    // Handlers may run nested event loops in which the peer goes away.
    QPointer<QLocalSocket> peer(socket);
    while (peer && peer->bytesAvailable() >= WindowMessageFrame::Size) {
        QString error;
        const auto frame = WindowMessageFrame::decode(peer->read(WindowMessageFrame::Size), &error);
        if (!frame || frame->kind == WindowMessageFrame::Reply) {
            qWarning("window messages: dropping a connection that sent a bad frame: %s",
                     qPrintable(frame ? QStringLiteral("unexpected reply") : error));
            peer->abort();
            return;
        }
        handleFrame(peer, *frame);
    }
}

void WindowMessageServer::handleFrame(QLocalSocket *socket, const WindowMessageFrame &frame) {
    QPointer<QLocalSocket> peer(socket);
    switch (frame.kind) {
    case WindowMessageFrame::Post:
        dispatch(frame.handle, frame.message, frame.wParam, frame.lParam);
        break;
    case WindowMessageFrame::Send: {
        const auto result = dispatch(frame.handle, frame.message, frame.wParam, frame.lParam);
        WindowMessageFrame reply = frame;
        reply.kind = WindowMessageFrame::Reply;
        reply.status = result ? WindowMessageFrame::Delivered : WindowMessageFrame::NotDelivered;
        reply.lParam = result.value_or(0);
        if (peer) {
            peer->write(reply.encode());
            peer->flush();
        }
        break;
    }
    case WindowMessageFrame::Activate:
        if (const auto target = slot(frame.handle); target && target->activation)
            target->activation();
        break;
    case WindowMessageFrame::Reply:
        break;
    }
}

} // namespace win::detail
