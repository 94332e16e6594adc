#pragma once

// The collector's trace lines go to the debugger output (win/DebugOutput.h), never to a host's log.
void debugTrace(const char *format, ...) __attribute__((format(printf, 1, 2)));
