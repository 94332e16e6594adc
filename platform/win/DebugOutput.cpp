#include "DebugOutput.h"

#include "SystemRoot.h"

#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString win::debugOutputPath() {
    return systemRoot() + QStringLiteral("/debug.log");
}

namespace {

int openForAppending(const QByteArray &path) {
    return ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

} // namespace

void win::outputDebugString(const QByteArray &text) {
    // Appended, never rewritten: a crash leaves the lines written so far.
    const QByteArray path = QFile::encodeName(debugOutputPath());
    int file = openForAppending(path);
    if (file < 0)
        return;
    // Programs that run for months must not fill the disk: a full file moves aside, over the
    // one moved before, and the lines go on in a new one.
    struct stat status {};
    if (::fstat(file, &status) == 0 && status.st_size >= kDebugOutputLimit &&
        ::rename(path.constData(), (path + ".1").constData()) == 0) {
        ::close(file);
        file = openForAppending(path);
        if (file < 0)
            return;
    }
    const QByteArray line = text + '\n';
    const ssize_t written = ::write(file, line.constData(), size_t(line.size()));
    Q_UNUSED(written)
    ::close(file);
}

void win::debugOutputMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
    if (type == QtDebugMsg || type == QtInfoMsg) {
        outputDebugString(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}
