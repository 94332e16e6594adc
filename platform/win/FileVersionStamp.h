#pragma once
// The marker that fileVersion() looks for inside a binary: the prefix, then the version text, NUL.
#define KX_FILE_VERSION_MARKER "\x01KX-FILE-VERSION:"
