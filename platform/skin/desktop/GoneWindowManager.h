#pragma once
// A display whose window manager ended without clearing up (killed, or its session gone) still
// names that manager's check window on its root. Qt reads the manager's name from that window at
// every start and reports the two reads of a window that is gone as X errors: lines about the
// display, not the program, in the terminal of every start. This takes those two errors, and
// only those, off the toolkit's report.
namespace GoneWindowManager {

// Call once, right after the application object exists.
void ignoreItsCheckWindow();

} // namespace GoneWindowManager
