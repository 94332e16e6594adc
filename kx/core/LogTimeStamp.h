#pragma once
#include <QString>

// The local time of a log line, "yyyy-MM-dd hh:mm:ss ddd". The local time's conversion asks
// the system's time zone each time (a file look-up), so the text is made once per second and
// thread: the lines of a busy second share it, and a change of zone shows from the next second.
namespace LogTimeStamp {
QString now();
} // namespace LogTimeStamp
