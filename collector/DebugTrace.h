#pragma once

// The collector's trace lines go to the debugger output (stderr here), never to a host's log.
void debugTrace(const char *format, ...) __attribute__((format(printf, 1, 2)));
