#pragma once
#include <QString>
#include <QtGlobal>

// The process-wide Qt message handler: every message becomes one line of Ludora.log,
// "[yyyy-MM-dd hh:mm:ss ddd] [File:<file>,Line:<line>] <Level:> <text>\r\n", appended in
// the locale's 8-bit encoding. Thread-safe; each line is opened, written and closed under one
// lock, so lines of different threads never interleave. Warnings and errors also go to stderr.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

namespace LogMessageHandler {
// Folder of Ludora.log; the application folder unless set (tests point it elsewhere).
void setLogDirectory(const QString &dir);
QString logFilePath();
// One formatted line without the line end, as the handler writes it.
QString formatLine(QtMsgType type, const QMessageLogContext &context, const QString &message);
} // namespace LogMessageHandler
