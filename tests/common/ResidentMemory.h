#pragma once
// This process's resident memory, for tests that bound what a reader holds.
#include <QByteArray>
#include <QFile>
#include <malloc.h>

namespace ResidentMemory {
// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), -1 when it cannot be read.
inline qint64 statusKiB(const QByteArray &field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Starts the peak resident set (VmHWM) afresh at what is resident now, after the heap has given
// its free pages back: memory taken later is then counted, not found among the earlier free.
inline bool resetPeak() {
    malloc_trim(0);
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}
} // namespace ResidentMemory
