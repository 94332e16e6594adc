#pragma once
#include <win/WindowDirectory.h>

// Private messages between the window tests and their owner processes.
namespace windirtest {
// TestAdd answers wParam + lParam; TestBlock blocks the receiver's GUI thread until a line comes
// on its stdin; TestNested runs a nested event loop, as a modal dialog does, until the next
// message has been handled; TestUnregister unregisters the window while it is handled, the
// process's last, as a window closed by a message does.
enum : quint32 {
    TestAdd = win::WM_USER + 0x100,
    TestBlock = win::WM_USER + 0x101,
    TestNested = win::WM_USER + 0x102,
    TestUnregister = win::WM_USER + 0x103,
};
} // namespace windirtest
