#pragma once
#include <win/WindowDirectory.h>

// Private messages between the window tests and their owner processes.
namespace windirtest {
enum : quint32 {
    TestAdd = win::WM_USER + 0x100,    // answers wParam + lParam
    TestBlock = win::WM_USER + 0x101,  // blocks the receiver's GUI thread until a line comes on its stdin
    TestNested = win::WM_USER + 0x102, // runs a nested event loop, as a modal dialog does, until the next message is handled
};
}
