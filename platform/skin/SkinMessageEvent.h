#pragma once
#include "SkinMessage.h"

#include <QEvent>
#include <condition_variable>
#include <mutex>

namespace skin::detail {

struct HandleState {
    std::mutex lock;
    SkinWindow *window = nullptr; // cleared when the window goes
};

// A sender waiting for its answer. Released with no answer when the event dies unhandled.
struct SendWait {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::optional<qint64> answer;

    void finish(std::optional<qint64> value);
    std::optional<qint64> wait();
};

class SkinMessageEvent : public QEvent {
public:
    static QEvent::Type eventType();

    SkinMessageEvent(SkinMessage message, std::shared_ptr<SendWait> wait);
    explicit SkinMessageEvent(std::function<void(SkinWindow &)> work);
    ~SkinMessageEvent() override;

    SkinMessage message;
    std::function<void(SkinWindow &)> work;
    std::shared_ptr<SendWait> wait;
};

} // namespace skin::detail
