#include "FileVersionStamp.h"

// Linked into every deliverable by kx_file_version(); kept by the linker through "used".
extern "C" __attribute__((used, visibility("default"))) const char kx_file_version_stamp[] =
    KX_FILE_VERSION_MARKER KX_FILE_VERSION_STRING;
