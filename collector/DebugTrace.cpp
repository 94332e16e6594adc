/*
 * Formats a trace line of any length by measuring it first.
 */
#include "DebugTrace.h"

#include <win/DebugOutput.h>

#include <cstdarg>
#include <cstdio>

void debugTrace(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    // Measuring uses up its argument list, so it works on a copy and leaves args for the real
    // formatting.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length >= 0) {
        QByteArray text(length, '\0');
        std::vsnprintf(text.data(), size_t(length) + 1, format, args);
        win::outputDebugString(text);
    }
    va_end(args);
}
