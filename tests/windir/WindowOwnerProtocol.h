#pragma once
#include <win/WindowDirectory.h>

// Private messages between the window tests and their owner processes.
namespace windirtest {
enum : quint32 {
    TestAdd = win::WM_USER + 0x100,    // answers wParam + lParam
    TestBlock = win::WM_USER + 0x101,  // blocks the receiver's GUI thread for lParam ms
    TestNested = win::WM_USER + 0x102, // runs a nested event loop for lParam ms, as a modal dialog does
};
}
