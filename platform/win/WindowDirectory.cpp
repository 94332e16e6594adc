/*
 * Implements both sides of the window directory: callers find windows through the entry store and
 * reach their owners over local sockets, while RegisteredWindow publishes a window of this
 * process. Lookups read the entry files afresh, so no list can go stale here. A message is one
 * frame on a connection of its own; post() and setForeground() close it after writing, send()
 * waits on it for the reply. A window gets its handler before its entry is written and loses the
 * entry before the handler, so whoever finds it can also reach it.
 */
#include "WindowDirectory.h"

#include "WindowEntryStore.h"
#include "WindowMessageFrame.h"
#include "WindowMessageServer.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace win {

using detail::WindowMessageFrame;
using detail::WindowMessageServer;
using detail::WindowEntryStore::readAll;

namespace {

// A post must not stall its caller; a receiver that accepts nothing in this time is gone or hung.
constexpr int PostTimeoutMs = 1000;

// Numbers the sends of this process, so that send() can check that a reply belongs to its own
// frame.
QAtomicInteger<quint32> serialCounter;

WindowHandle newHandle() {
    // For pid 1234 (0x4D2) the first handle is 0x4D2000001: the pid above, a 24-bit counter below.
    // As the pid is not 0, neither is the handle.
    static QAtomicInteger<quint32> counter;
    // The pid keeps handles of different processes apart without any shared counter.
    return (WindowHandle(::getpid()) << 24) | ((counter.fetchAndAddRelaxed(1) + 1) & 0xFFFFFF);
}

// Microseconds since the epoch, strictly rising within the process.
qint64 newZStamp() {
    // The clock counts whole milliseconds, so two calls within one would tie; the second then gets
    // previous + 1. The same step keeps stamps rising when the clock is set back. A failed
    // exchange reloads previous with the value another thread stored, and the loop tries again
    // from there.
    static QAtomicInteger<qint64> last;
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
    qint64 previous = last.loadRelaxed();
    qint64 next = 0;
    do {
        next = qMax(now, previous + 1);
    } while (!last.testAndSetOrdered(previous, next, previous));
    return next;
}

// Connects to the owner of a window and writes one frame; nullptr when the owner is not there.
std::unique_ptr<QLocalSocket> deliver(qint64 ownerPid, const WindowMessageFrame &frame, QDeadlineTimer deadline) {
    // Connecting and writing draw on the same deadline, so their waits together stay within it.
    // The socket comes back still connected, for send() to read the reply from it.
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(WindowMessageServer::socketPathFor(ownerPid));
    if (!socket->waitForConnected(int(deadline.remainingTime())))
        return nullptr;
    socket->write(frame.encode());
    // write() only fills a buffer. Waiting here pushes the bytes out without an event loop, so
    // this works on any thread.
    while (socket->bytesToWrite() > 0) {
        if (!socket->waitForBytesWritten(int(deadline.remainingTime())))
            return nullptr;
    }
    return socket;
}

bool postFrame(WindowHandle handle, WindowMessageFrame::Kind kind, quint32 message, quint64 wParam, qint64 lParam) {
    // The lookup checks the owner process as well, so a window whose owner has died fails here,
    // before a connection is tried.
    const auto target = WindowDirectory::entry(handle);
    if (!target)
        return false;
    WindowMessageFrame frame;
    frame.kind = kind;
    frame.handle = handle;
    frame.message = message;
    frame.wParam = wParam;
    frame.lParam = lParam;
    // Success means that the frame was written out, not that a handler has run.
    const auto socket = deliver(target->pid, frame, QDeadlineTimer(PostTimeoutMs));
    if (!socket)
        return false;
    socket->disconnectFromServer();
    return true;
}

} // namespace

namespace WindowDirectory {

QVector<WindowEntry> enumerate() {
    return readAll();
}

WindowHandle findByTitle(const QString &title, const QString &className) {
    for (const WindowEntry &window : readAll()) {
        // readAll() sorts topmost first, so among equal titles the window nearest the top wins.
        if (window.title == title && (className.isEmpty() || window.className == className))
            return window.handle;
    }
    return 0;
}

WindowHandle findByProperty(const QString &name) {
    for (const WindowEntry &window : readAll()) {
        if (window.properties.contains(name))
            return window.handle;
    }
    return 0;
}

std::optional<WindowEntry> entry(WindowHandle handle) {
    return detail::WindowEntryStore::read(handle);
}

QVector<WindowEntry> windowsOfProcess(qint64 pid) {
    QVector<WindowEntry> windows;
    for (const WindowEntry &window : readAll()) {
        if (window.pid == pid)
            windows.append(window);
    }
    return windows;
}

qint64 property(WindowHandle handle, const QString &name) {
    const auto window = entry(handle);
    // A stored 0 looks the same as a missing property; entry() tells them apart.
    return window ? window->properties.value(name, 0) : 0;
}

bool post(WindowHandle handle, quint32 message, quint64 wParam, qint64 lParam) {
    return postFrame(handle, WindowMessageFrame::Post, message, wParam, lParam);
}

bool setForeground(WindowHandle handle) {
    return postFrame(handle, WindowMessageFrame::Activate, 0, 0, 0);
}

SendResult send(WindowHandle handle, quint32 message, quint64 wParam, qint64 lParam, int timeoutMs) {
    SendResult result;
    const auto target = entry(handle);
    if (!target)
        return result;

    WindowMessageServer *own = WindowMessageServer::current();
    // This path runs the handler at once and does not apply timeoutMs. An empty answer from
    // dispatch() leaves the result undelivered.
    if (target->pid == ::getpid() && own && QThread::currentThread() == own->thread()) {
        // Through the socket this would wait for ourselves.
        if (const auto answer = own->dispatch(handle, message, wParam, lParam)) {
            result.delivered = true;
            result.result = *answer;
        }
        return result;
    }

    WindowMessageFrame frame;
    frame.kind = WindowMessageFrame::Send;
    frame.serial = serialCounter.fetchAndAddRelaxed(1) + 1;
    frame.handle = handle;
    frame.message = message;
    frame.wParam = wParam;
    frame.lParam = lParam;
    // A negative timeout counts as 0, since -1 would make a deadline that never expires. One
    // deadline covers the whole exchange: of 500 ms, 200 spent on connecting leave 300 for writing
    // and for the answer.
    const QDeadlineTimer deadline(qMax(timeoutMs, 0));
    const auto socket = deliver(target->pid, frame, deadline);
    if (!socket) {
        result.timedOut = deadline.hasExpired();
        return result;
    }
    // A stream may hand over the reply in pieces, so wait until a whole frame is there.
    while (socket->bytesAvailable() < WindowMessageFrame::Size) {
        if (!socket->waitForReadyRead(int(deadline.remainingTime()))) {
            // Closed without an answer: the owner went away while handling it.
            result.timedOut = socket->state() == QLocalSocket::ConnectedState;
            return result;
        }
    }
    QString error;
    const auto reply = WindowMessageFrame::decode(socket->read(WindowMessageFrame::Size), &error);
    // A reply that does not decode or belongs to another send counts as undelivered, but not as
    // timed out.
    if (!reply || reply->kind != WindowMessageFrame::Reply || reply->serial != frame.serial ||
        reply->handle != handle) {
        qWarning("window messages: bad reply from pid %lld: %s", target->pid,
                 qPrintable(reply ? QStringLiteral("reply does not match the send") : error));
        return result;
    }
    result.delivered = reply->status == WindowMessageFrame::Delivered;
    result.result = result.delivered ? reply->lParam : 0;
    return result;
}

} // namespace WindowDirectory

RegisteredWindow::RegisteredWindow(const QString &title, const QString &className, Handler handler) {
    // A successful acquire needs one release: below when the entry cannot be written, otherwise in
    // the destructor. A non-zero m_handle marks that the release is still owed.
    WindowMessageServer *server = WindowMessageServer::acquire(&m_error);
    if (!server)
        return;
    m_entry.handle = newHandle();
    m_entry.pid = ::getpid();
    m_entry.title = title;
    m_entry.className = className;
    m_entry.zStamp = newZStamp();
    // The callback holds this object's address, so it must be removed from the server before the
    // object goes.
    server->add(m_entry.handle, std::move(handler), [this] { activate(); });
    // Has to be set before writeEntry(), which refuses to write without a handle.
    m_handle = m_entry.handle;
    if (!writeEntry()) {
        server->remove(m_handle);
        WindowMessageServer::release();
        m_handle = 0;
    }
}

RegisteredWindow::~RegisteredWindow() {
    if (!m_handle)
        return;
    // The entry goes first, so that no new caller finds the window while its handler is being
    // taken away.
    detail::WindowEntryStore::remove(m_handle);
    if (WindowMessageServer *server = WindowMessageServer::current())
        server->remove(m_handle);
    WindowMessageServer::release();
}

bool RegisteredWindow::writeEntry() {
    if (!m_handle)
        return false;
    QString error;
    // A failed update leaves the window registered and the new value in m_entry. As the whole
    // entry is written each time, the next successful write carries it along.
    if (!detail::WindowEntryStore::write(m_entry, &error)) {
        m_error = error;
        return false;
    }
    m_error.clear();
    return true;
}

void RegisteredWindow::activate() {
    const auto handler = m_activation; // the handler may destroy this window
    // Touches members, so it has to come before the handler.
    raise();
    if (handler)
        handler();
}

void RegisteredWindow::setTitle(const QString &title) {
    // As in the other setters that call writeEntry(), memory changes first and then the file. On a
    // window that failed to register only memory changes.
    m_entry.title = title;
    writeEntry();
}

void RegisteredWindow::setVisible(bool visible) {
    m_entry.visible = visible;
    writeEntry();
}

void RegisteredWindow::raise() {
    m_entry.zStamp = newZStamp();
    writeEntry();
}

void RegisteredWindow::setNativeId(quint64 id) {
    m_entry.nativeId = id;
    writeEntry();
}

void RegisteredWindow::setProperty(const QString &name, qint64 value) {
    m_entry.properties.insert(name, value);
    writeEntry();
}

void RegisteredWindow::removeProperty(const QString &name) {
    m_entry.properties.remove(name);
    writeEntry();
}

void RegisteredWindow::setActivationHandler(std::function<void()> handler) {
    m_activation = std::move(handler);
}

} // namespace win
