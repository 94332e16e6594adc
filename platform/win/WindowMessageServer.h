#pragma once
#include "WindowDirectory.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace win::detail {

struct WindowMessageFrame;

// This process's one message socket. Lives on the thread that registered the first window and
// hands every incoming frame to the addressed window's handler on that thread.
class WindowMessageServer : public QObject {
public:
    using Handler = RegisteredWindow::Handler;
    using Activation = std::function<void()>;

    // The server, created on the calling thread when no window is registered yet; one
    // reference per registered window. nullptr with *error when the socket cannot be opened.
    static WindowMessageServer *acquire(QString *error);
    static void release();
    // The running server, or nullptr.
    static WindowMessageServer *current();
    // Where the owner with that pid listens; short enough for a Unix socket address.
    static QString socketPathFor(qint64 pid);
    // Removes what owners killed during their start left where they listen: the socket of a
    // process that is gone, and the folder in which a socket is bound before it takes its name
    // once no process holds that socket. Names of any other form stay.
    static void removeAbandonedSockets();

    void add(WindowHandle handle, Handler handler, Activation activation);
    void remove(WindowHandle handle);
    // Runs the handler on the calling thread (which must be the server's); nullopt when
    // the window is not registered here.
    std::optional<qint64> dispatch(WindowHandle handle, quint32 message, quint64 wParam, qint64 lParam);

private:
    struct Slot {
        Handler handler;
        Activation activation;
    };

    WindowMessageServer() = default;
    ~WindowMessageServer() override;
    bool listen(QString *error);
    void acceptConnections();
    void readFrames(QLocalSocket *socket);
    void hangUp(QLocalSocket *socket);
    void handleFrame(QLocalSocket *socket, const WindowMessageFrame &frame);
    std::optional<Slot> slot(WindowHandle handle) const;

    QLocalServer *m_server = nullptr;
    QHash<WindowHandle, Slot> m_slots; // guarded by the module mutex
    // Frames are being read (handlers may nest, e.g. in a modal dialog); a socket that hangs
    // up meanwhile is deleted only once every read has returned, as Qt is still inside it.
    int m_reading = 0;
    QList<QPointer<QLocalSocket>> m_hungUp;
    // The last window went while frames were being read: the last read to return deletes it.
    bool m_released = false;
};

} // namespace win::detail
