#pragma once
#include <QMap>
#include <QString>
#include <QVector>
#include <functional>
#include <optional>

namespace win {

// A findable top-level window of some process. 0 is "no window".
using WindowHandle = quint64;

// The standard message numbers the programs exchange besides their private ones.
enum StandardMessage : quint32 {
    WM_NULL = 0x0000, // does nothing: an answer only says the owner's GUI thread is at its events
    WM_CLOSE = 0x0010,
    WM_QUERYENDSESSION = 0x0011,
    WM_USER = 0x0400,
};

struct WindowEntry {
    WindowHandle handle = 0;
    qint64 pid = 0;
    QString title;
    QString className;
    bool visible = false;
    qint64 zStamp = 0;    // larger = nearer the top
    quint64 nativeId = 0; // X11 window id when the owner has one
    QMap<QString, qint64> properties;
};

struct SendResult {
    bool delivered = false; // false: no such window, owner gone, or timed out
    bool timedOut = false;
    qint64 result = 0; // the handler's answer; 0 when not delivered
};

// The machine-wide window directory under <root>/run/windows. Entries of dead processes
// are pruned whenever the directory is read. All functions are thread-safe.
namespace WindowDirectory {
// Topmost first.
QVector<WindowEntry> enumerate();
// First window (in z-order) whose title equals title; className too when not empty.
WindowHandle findByTitle(const QString &title, const QString &className = {});
// First window that carries the property.
WindowHandle findByProperty(const QString &name);
std::optional<WindowEntry> entry(WindowHandle handle);
QVector<WindowEntry> windowsOfProcess(qint64 pid);
// 0 when the window or the property does not exist.
qint64 property(WindowHandle handle, const QString &name);
// Queues the message and returns at once. False when the window or its owner is gone.
bool post(WindowHandle handle, quint32 message, quint64 wParam = 0, qint64 lParam = 0);
// Delivers the message and waits up to timeoutMs for the handler's answer. A call from
// the owner's GUI thread to its own window runs the handler directly.
SendResult send(WindowHandle handle, quint32 message, quint64 wParam, qint64 lParam, int timeoutMs);
// Asks the owner to bring the window forward (raised to the top of the z-order, and its
// activation handler run on the owner's GUI thread). Returns at once; false when gone.
bool setForeground(WindowHandle handle);
} // namespace WindowDirectory

// Owner side: one registered window of this process. Create and use it on the GUI thread;
// incoming messages (posted or sent) reach the handler on that thread, in arrival order.
class RegisteredWindow {
public:
    using Handler = std::function<qint64(quint32 message, quint64 wParam, qint64 lParam)>;

    RegisteredWindow(const QString &title, const QString &className, Handler handler);
    ~RegisteredWindow(); // removes the entry
    RegisteredWindow(const RegisteredWindow &) = delete;
    RegisteredWindow &operator=(const RegisteredWindow &) = delete;

    WindowHandle handle() const { return m_handle; }
    bool isValid() const { return m_handle != 0; }
    QString error() const { return m_error; }

    void setTitle(const QString &title);
    void setVisible(bool visible);
    void raise(); // moves to the top of the z-order
    void setNativeId(quint64 id);
    void setProperty(const QString &name, qint64 value);
    void removeProperty(const QString &name);
    // Run on the GUI thread when another process calls WindowDirectory::setForeground.
    void setActivationHandler(std::function<void()> handler);
    WindowEntry entry() const { return m_entry; }

private:
    bool writeEntry();
    void activate();

    WindowHandle m_handle = 0;
    WindowEntry m_entry;
    QString m_error;
    std::function<void()> m_activation;
};

} // namespace win
