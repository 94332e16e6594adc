#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <sys/types.h>

// The peak resident set of a running process so far (VmHWM) in MiB, -1 when it cannot be read;
// 0 names this process. It counts the process's own memory map only, whereas what the kernel
// reports for a child when it ends includes the pages of the parent it was forked from.
inline double peakResidentMiB(pid_t pid = 0) {
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}
