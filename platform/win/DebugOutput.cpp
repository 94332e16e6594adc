#include "DebugOutput.h"

#include "SystemRoot.h"

#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

QString win::debugOutputPath() {
    return systemRoot() + QStringLiteral("/debug.log");
}

void win::outputDebugString(const QByteArray &text) {
    // Appended, never rewritten: a crash leaves the lines written so far.
    const int file = ::open(QFile::encodeName(debugOutputPath()).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                            0644);
    if (file < 0)
        return;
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
