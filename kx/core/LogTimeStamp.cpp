/*
 * Formats the current local time, reusing the thread's last text until the second changes.
 */
#include "LogTimeStamp.h"

#include <QDateTime>
#include <limits>

QString LogTimeStamp::now() {
    thread_local qint64 madeForSecond = std::numeric_limits<qint64>::min();
    thread_local QString text;
    // The clock alone, without the time zone.
    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    // Rounds down before 1970 too: -1 ms gives second -1, where plain division would give 0.
    const qint64 second = msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000);
    if (second != madeForSecond) {
        text = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ddd"));
        madeForSecond = second;
    }
    return text;
}
