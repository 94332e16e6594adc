#include "DebugOutput.h"

#include "ReplacingSaveFile.h"
#include "SystemRoot.h"

#include <cstdio>

QString win::debugOutputPath() {
    return systemRoot() + QStringLiteral("/debug.log");
}

void win::outputDebugString(const QByteArray &text) {
    // Appended, never rewritten: a crash leaves the lines written so far. Programs that run for
    // months must not fill the disk: a full file moves aside and the lines go on in a new one.
    appendToFile(debugOutputPath(), text + '\n', kDebugOutputLimit);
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
