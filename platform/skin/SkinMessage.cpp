/*
 * Carries messages and work from any thread to a window as Qt events. A handle shares a
 * HandleState whose window pointer is checked and used under its lock. post() and invoke() queue
 * an event and return; send() also shares a SendWait with the event and blocks on it. The answer
 * comes through finish(), called at the latest by the event's destructor, so a sender is released
 * even when its event is never handled.
 */
#include "SkinMessage.h"

#include "SkinMessageEvent.h"
#include "SkinWindow.h"

#include <QCoreApplication>
#include <QThread>

namespace skin {

namespace detail {

// The first call wins. The destructor's later call with no answer therefore leaves a real one in
// place.
void SendWait::finish(std::optional<qint64> value) {
    std::lock_guard<std::mutex> guard(lock);
    if (finished)
        return;
    finished = true;
    answer = value;
    done.notify_all();
}

std::optional<qint64> SendWait::wait() {
    std::unique_lock<std::mutex> guard(lock);
    // The condition also covers an answer given before the wait begins, as happens when send()
    // runs on the window's thread.
    done.wait(guard, [this] { return finished; });
    return answer;
}

QEvent::Type SkinMessageEvent::eventType() {
    // Registered once, at first use; C++ makes this initialization thread-safe.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

SkinMessageEvent::SkinMessageEvent(SkinMessage m, std::shared_ptr<SendWait> w)
    : QEvent(eventType()), message(std::move(m)), wait(std::move(w)) {}

SkinMessageEvent::SkinMessageEvent(std::function<void(SkinWindow &)> w) : QEvent(eventType()), work(std::move(w)) {}

SkinMessageEvent::~SkinMessageEvent() {
    // A window that went before handling the event leaves its sender without an answer.
    if (wait)
        wait->finish(std::nullopt);
}

} // namespace detail

using detail::SkinMessageEvent;

bool SkinWindowHandle::isValid() const {
    if (!m_state)
        return false;
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->window != nullptr;
}

bool SkinWindowHandle::post(const SkinMessage &message) const {
    if (!m_state)
        return false;
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (!m_state->window)
        return false;
    // Posted with the lock still held, so the pointer cannot be cleared under it between the check
    // and the call. Qt's queue takes over the event.
    QCoreApplication::postEvent(m_state->window, new SkinMessageEvent(message, nullptr));
    return true;
}

std::optional<qint64> SkinWindowHandle::send(const SkinMessage &message) const {
    if (!m_state)
        return std::nullopt;
    // Shared, because sender and event may let go of it in either order on different threads.
    auto wait = std::make_shared<detail::SendWait>();
    SkinWindow *window = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        window = m_state->window;
        if (!window)
            return std::nullopt;
        if (window->thread() != QThread::currentThread()) {
            QCoreApplication::postEvent(window, new SkinMessageEvent(message, wait));
            // Null now means the event is queued and only the wait is left.
            window = nullptr;
        }
    }
    if (window) {
        // On the window's own thread (which alone could destroy it) the handler runs at once,
        // as a sent message does; the handle's lock is not held, so the handler may use it.
        SkinMessageEvent event(message, wait);
        // The event dies at the end of this block, before the wait below, so that wait returns at
        // once even if the handler gave no answer.
        QCoreApplication::sendEvent(window, &event);
    }
    return wait->wait();
}

bool SkinWindowHandle::invoke(std::function<void(SkinWindow &)> work) const {
    if (!m_state)
        return false;
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (!m_state->window)
        return false;
    QCoreApplication::postEvent(m_state->window, new SkinMessageEvent(std::move(work)));
    return true;
}

} // namespace skin
