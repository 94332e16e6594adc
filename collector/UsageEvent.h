#pragma once
#include <QtGlobal>

#include <string>

enum class EventState { New, Queued, Taken, Sent, Failed };

// One queued usage event. index, gameId, time, name and data never change once the event is
// appended; state is guarded by the collector's queue lock; duration belongs to the worker
// that took the event.
struct UsageEvent {
    int index = 0;
    int duration = 0; // sent as "ol"
    EventState state = EventState::New;
    int gameId = -1;  // -1: none
    qint64 time = 0;  // seconds since 1970-01-01 UTC
    std::string data; // "source2" when not empty; at most 63 bytes
    std::string name; // at most 127 bytes
};
