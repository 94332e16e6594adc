/*
 * Appends a Qt message as one line to the log file and prints those above info level to stderr as
 * well. The handler takes the process-wide mutex, works out the path, formats the line and writes
 * it, all before the lock goes. The folder is set under the same mutex.
 */
#include "LogMessageHandler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace {
// Made on first use, so a message logged during static initialisation already finds a built mutex.
QMutex &logMutex() {
    static QMutex mutex;
    return mutex;
}

QString &logDirectory() {
    static QString dir;
    return dir;
}

QString levelWord(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug:");
    case QtWarningMsg:
        return QStringLiteral("Warning:");
    case QtCriticalMsg:
        return QStringLiteral("Critical:");
    case QtFatalMsg:
        return QStringLiteral("Fatal:");
    case QtInfoMsg:
        return QStringLiteral("Info:");
    }
    return QString();
}
} // namespace

void LogMessageHandler::setLogDirectory(const QString &dir) {
    QMutexLocker lock(&logMutex());
    logDirectory() = dir;
}

// Takes no lock itself: the handler calls it with logMutex() held, and locking that non-recursive
// mutex again would deadlock.
QString LogMessageHandler::logFilePath() {
    const QString dir = logDirectory().isEmpty() ? QCoreApplication::applicationDirPath() : logDirectory();
    return dir + QStringLiteral("/Ludora.log");
}

QString LogMessageHandler::formatLine(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    const QString time =
        QStringLiteral("[%1]").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ddd")));
    // One arg() call fills all five places in a single pass, so a "%1" inside the message stays
    // plain text.
    return QStringLiteral("%1 [File:%2,Line:%3] %4 %5")
        .arg(time, QString::fromLocal8Bit(context.file), QString::number(context.line), levelWord(type), message);
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    QMutexLocker lock(&logMutex());
    // A log file is appended, never rewritten, so no save-and-rename here.
    QFile file(LogMessageHandler::logFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(LogMessageHandler::formatLine(type, context, message).toLocal8Bit());
    file.write("\r\n", 2);
    file.close();
    // Warnings and errors also reach a terminal the hall was started from; debug lines do not.
    if (type != QtDebugMsg && type != QtInfoMsg) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
        std::fflush(stderr);
    }
}
