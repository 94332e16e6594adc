#pragma once
#include <QVariant>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

namespace skin {

class SkinWindow;

// A window message: the number, its two parameters and, where a sender hands text or a path
// over, the data itself (a copy, so nobody has to free it).
struct SkinMessage {
    quint32 id = 0;
    quint64 wParam = 0;
    qint64 lParam = 0;
    QVariant data;
};

namespace detail {
struct HandleState;
}

// A handle on a skinned window for other threads: posts and sends reach the window's handler
// on the window's thread. Copyable and thread-safe; every call fails harmlessly once the
// window is gone.
class SkinWindowHandle {
public:
    SkinWindowHandle() = default;

    bool isValid() const;
    // Queues the message; false when the window is gone.
    bool post(const SkinMessage &message) const;
    // Delivers the message and waits for the handler's answer (0 when it leaves the message
    // unanswered); nullopt when the window is gone or goes before handling it. The window's
    // thread must never be waiting for the sender meanwhile.
    std::optional<qint64> send(const SkinMessage &message) const;
    // Runs work on the window's thread, later; false when the window is gone.
    bool invoke(std::function<void(SkinWindow &)> work) const;

private:
    friend class SkinWindow;
    explicit SkinWindowHandle(std::shared_ptr<detail::HandleState> state) : m_state(std::move(state)) {}

    std::shared_ptr<detail::HandleState> m_state;
};

} // namespace skin
