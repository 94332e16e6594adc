#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace win {

// The debugger output of the machine: debug lines that no window of the user shows. Each text
// becomes one line appended to <system root>/debug.log, shared by every program of the root.
// Thread-safe; one write per line, so the lines of processes and threads never interleave.
// Written as appendToFile writes: a link, FIFO or socket planted at the name is replaced, never
// written through nor waited on.
// A file that has reached kDebugOutputLimit bytes becomes debug.log.1 (replacing the one
// before) and a new debug.log begins.
constexpr qint64 kDebugOutputLimit = 16 * 1024 * 1024;
QString debugOutputPath();
void outputDebugString(const QByteArray &text);

// A Qt message handler for a program without a log of its own: debug and info lines go to the
// debugger output, warnings and errors to standard error as Qt writes them by default.
void debugOutputMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

} // namespace win
